// stamp FILE [PROGRAM [ARGUMENT...]]
//
// Appends "<CLOCK_MONOTONIC s> <CLOCK_REALTIME s> <pid>" to FILE as its very first act, then,
// when a program is named, replaces itself with it (PATH search, same pid). bench/run puts
// it in front of a program to stamp the moment it is executed, and configures it alone as
// the application that a run starts, to stamp the moment that application begins.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  struct timespec mono, real;
  clock_gettime(CLOCK_MONOTONIC, &mono);
  clock_gettime(CLOCK_REALTIME, &real);
  if (argc < 2) {
    fputs("usage: stamp FILE [PROGRAM [ARGUMENT...]]\n", stderr);
    return 2;
  }
  char line[96];
  const int length =
      snprintf(line, sizeof line, "%lld.%09ld %lld.%09ld %ld\n", (long long)mono.tv_sec,
               mono.tv_nsec, (long long)real.tv_sec, real.tv_nsec, (long)getpid());
  const int fd = open(argv[1], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, line, (size_t)length) != length) {
    perror(argv[1]);
    return 1;
  }
  close(fd);
  if (argc == 2) return 0;
  execvp(argv[2], argv + 2);
  fprintf(stderr, "stamp: %s: %s\n", argv[2], strerror(errno));
  return 127;
}
