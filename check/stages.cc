/*
 * Keeps a constant table that names settings by member pointer, so each lookup reads the settings
 * object its caller passes. The compile-time order check lets StageOf index by enum value without
 * a search.
 */
#include "check/stages.h"

namespace {

constexpr std::array<StageRow, kStageCount> kStages = {{
    {Stage::kConnected, "connection", nullptr, &StatusSettings::CheckingNetwork, StageDetail::kNone,
     "connected"},
    {Stage::kAddress, "IPAddress", &GeneralSettings::IPAddress, &StatusSettings::CheckingIPAddress,
     StageDetail::kLocalAddress, "address"},
    {Stage::kResolve, "ResolveHost", &GeneralSettings::ResolveHost, &StatusSettings::ResolvingHost,
     StageDetail::kReason, "resolve"},
    {Stage::kPing, "PingHost", &GeneralSettings::PingHost, &StatusSettings::PingingHost,
     StageDetail::kReason, "ping"},
    {Stage::kConnect, "ConnectHost", &GeneralSettings::ConnectHost, &StatusSettings::ConnectingHost,
     StageDetail::kReason, "connect"},
    {Stage::kURL, "CheckURL", &GeneralSettings::CheckURL, &StatusSettings::CheckingURL,
     StageDetail::kReason, "URL"},
}};

// With the kPing and kConnect rows swapped, row 3 would give StageIndex 4 and the build would
// stop.
constexpr bool InStageOrder() {
  for (std::size_t i = 0; i < kStages.size(); ++i) {
    if (StageIndex(kStages[i].stage) != i) return false;
  }
  return true;
}
// A missing row leaves a zero-initialised one at the end, whose stage is kConnected.
static_assert(InStageOrder(), "one row for each Stage, in Stage order");

}  // namespace

const std::array<StageRow, kStageCount>& Stages() {
  return kStages;
}

// |stage| must not be kCount: its index, 6, is one past the last row.
const StageRow& StageOf(Stage stage) {
  return kStages[StageIndex(stage)];
}

// The result refers into |settings| or to a static empty string, so it must not outlive
// |settings|.
const std::string& StageTarget(const StageRow& row, const CAppSettings& settings) {
  static const std::string kNone;
  return row.setting ? settings.General.*row.setting : kNone;
}

// The null test comes first: a null member pointer must not be dereferenced.
bool StageConfigured(const StageRow& row, const CAppSettings& settings) {
  return !row.setting || !(settings.General.*row.setting).empty();
}
