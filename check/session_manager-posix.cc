/*
 * A session manager that does nothing: every request returns false at once, and a permission query
 * leaves the caller's answer untouched.
 */
#include "check/session_manager.h"
// STUB
namespace {
class StubSessions : public SessionManager {
 public:
  bool QueryPermission(PowerAction, std::string*) override { return false; }
  bool Request(PowerAction) override { return false; }
  bool TerminateOwnSession() override { return false; }
};
}  // namespace
std::unique_ptr<SessionManager> NewLogindSessionManager() { return std::make_unique<StubSessions>(); }
