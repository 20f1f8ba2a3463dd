/*
 * Turns SIGTERM and SIGHUP into handler calls on the main loop. A signal that finds no handler is
 * remembered by name, and setting a handler then schedules an idle callback that hands it over
 * once.
 */
#include "platform/stop_signals-gtk.h"

#include <glib-unix.h>
#include <signal.h>

#include <utility>

StopSignals::StopSignals()
    : term_(g_unix_signal_add(SIGTERM, &StopSignals::OnTerm, this)),
      hup_(g_unix_signal_add(SIGHUP, &StopSignals::OnHup, this)) {}

StopSignals::~StopSignals() {
  if (term_) g_source_remove(term_);
  // With its last source gone, GLib puts the default action back.
  if (hup_) g_source_remove(hup_);
  if (pending_idle_) g_source_remove(pending_idle_);
}

void StopSignals::SetHandler(std::function<void(const char*)> handler) {
  handler_ = std::move(handler);
  if (handler_ && pending_ && !pending_idle_) {
    pending_idle_ = g_idle_add(&StopSignals::DeliverPending, this);
  }
}

gboolean StopSignals::DeliverPending(gpointer data) {
  auto* self = static_cast<StopSignals*>(data);
  // Cleared first: returning G_SOURCE_REMOVE ends this source, and the destructor must not remove
  // an id that is gone.
  self->pending_idle_ = 0;
  if (self->handler_ && self->pending_) {
    const char* name = self->pending_;
    self->pending_ = nullptr;
    self->handler_(name);
  }
  return G_SOURCE_REMOVE;
}

gboolean StopSignals::OnSignal(gpointer data, const char* name) {
  auto* self = static_cast<StopSignals*>(data);
  if (self->handler_) {
    self->handler_(name);
  } else {
    // There is one slot, so a later signal replaces one still waiting.
    self->pending_ = name;
  }
  return G_SOURCE_CONTINUE;
}

gboolean StopSignals::OnTerm(gpointer self) {
  return OnSignal(self, "SIGTERM");
}

gboolean StopSignals::OnHup(gpointer self) {
  return OnSignal(self, "SIGHUP");
}
