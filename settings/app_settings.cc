#include "settings/app_settings.h"
// STUB: replaced by the settings work.
void CAppSettings::Load(const Profile& ini, const Registry& registry) {
  ini_ = &ini;
  registry_ = &registry;
  General.AlwaysOnTop = 1;
  Status.CheckingNetwork = "Checking for Internet Conneciton...";
  Status.CheckingIPAddress = "Checking IP address...";
  Status.ResolvingHost = "Resolving Host...";
  Status.PingingHost = "Pinging Host...";
  Status.InternetConnected = "Internet Connected.";
  Status.StartingApplication = "Starting Application...";
  Status.TimedOut = "Timed out: Internet not Connected.";
}
