// The captive-portal login window's process, as the program sees it: the helper program
// started in its portal mode, which runs beside the progress window without holding it
// (no nested main loop, nothing made insensitive).
#ifndef UPLINKER_UI_PORTAL_PROCESS_LINUX_H_
#define UPLINKER_UI_PORTAL_PROCESS_LINUX_H_

#include <gtk/gtk.h>
#include <sys/types.h>

#include <functional>
#include <string>

#include "base/fd-posix.h"

class PortalProcess {
 public:
  // |loaded| is called for each page that finished loading in the window, |closed| once
  // when the helper has ended by itself (the person closed the window, it died); both from
  // the main loop, and never after Close.
  PortalProcess(std::function<void()> loaded, std::function<void()> closed);
  ~PortalProcess();
  PortalProcess(const PortalProcess&) = delete;
  PortalProcess& operator=(const PortalProcess&) = delete;

  // Starts the helper on |url|, its window titled for |host| and standing over |owner| (the
  // progress window), kept above other windows too with |always_on_top|; nothing when one
  // runs. False, with a line on standard error, when it cannot be started.
  bool Open(const std::string& url, const std::string& host, GtkWindow* owner, bool always_on_top);
  // Ends the helper and its process group, if it runs; |closed| is not called for it.
  void Close();
  bool IsOpen() const { return process_ != nullptr; }

 private:
  static void OnEnded(GObject* source, GAsyncResult* result, gpointer self);
  static gboolean OnNotes(gint fd, GIOCondition, gpointer self);
  // Drops the process and the notes' watch; the process group is killed first.
  void Forget();

  std::function<void()> loaded_;
  std::function<void()> closed_;
  GSubprocess* process_ = nullptr;
  // Cancelled with the process, so that a wait still out never reaches this object.
  GCancellable* waiting_ = nullptr;
  pid_t pid_ = 0;
  Fd notes_;
  guint notes_watch_ = 0;
  std::string pending_;
};

#endif  // UPLINKER_UI_PORTAL_PROCESS_LINUX_H_
