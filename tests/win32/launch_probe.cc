// A program for the Windows end-to-end tests to have started: it writes the command line it
// was given and its working directory to the file named by %LAUNCH_PROBE_REPORT%, then waits
// until the file %LAUNCH_PROBE_REPORT%.release exists (at most 60 s) and adds "released", so
// that a test can see that it outlived the program that started it.
//
// Report lines, text in UTF-8 and then in hex so that any character survives:
//   cmdline <hex> / argv <hex> (one per argument) / cwd <hex> / reported / released
#include <windows.h>

#include <stdlib.h>

#include <cstdio>
#include <string>

#include "tests/probe_hex.h"

namespace {

std::string Utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return std::string();
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
  out.pop_back();
  return out;
}

bool WriteReport(const std::string& path, const std::string& text) {
  const std::string partial = path + ".partial";
  FILE* out = std::fopen(partial.c_str(), "wb");
  if (!out) return false;
  std::fputs(text.c_str(), out);
  std::fclose(out);
  return MoveFileExA(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace

// The wide entry point: the runtime's own splitting, with no character lost to a code page.
int wmain(int argc, wchar_t** argv) {
  const char* report_path = getenv("LAUNCH_PROBE_REPORT");
  if (!report_path) return 2;
  std::string report = "cmdline " + Hex(Utf8(GetCommandLineW())) + "\n";
  for (int i = 0; i < argc; ++i) report += "argv " + Hex(Utf8(argv[i])) + "\n";
  wchar_t cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, cwd);
  report += "cwd " + Hex(Utf8(cwd)) + "\nreported\n";
  if (!WriteReport(report_path, report)) return 2;

  const std::string release = std::string(report_path) + ".release";
  for (int i = 0; i < 600 && GetFileAttributesA(release.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) {
    Sleep(100);
  }
  return WriteReport(report_path, report + "released\n") ? 0 : 2;
}
