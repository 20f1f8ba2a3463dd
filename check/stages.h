// The stages of the check sequence, as one table. Everything that goes through the stages
// (the sequence, the run log, the terminal lines, the report) walks this table, so that a
// stage is added in one place: a row here and its probe (docs/architecture.md, "Adding a
// probe").
#ifndef UPLINKER_CHECK_STAGES_H_
#define UPLINKER_CHECK_STAGES_H_

#include <array>
#include <cstddef>
#include <string>

#include "settings/app_settings.h"

// In the order a tick tries them. kCount is no stage: it sizes the table and PerStage.
enum class Stage { kConnected, kAddress, kResolve, kPing, kConnect, kURL, kCount };

constexpr std::size_t kStageCount = static_cast<std::size_t>(Stage::kCount);

constexpr std::size_t StageIndex(Stage stage) {
  return static_cast<std::size_t>(stage);
}

// One value for each stage, indexed by Stage: a walk over it cannot leave a stage out.
template <typename T>
class PerStage {
 public:
  T& operator[](Stage stage) { return values_[StageIndex(stage)]; }
  const T& operator[](Stage stage) const { return values_[StageIndex(stage)]; }

 private:
  std::array<T, kStageCount> values_{};
};

// What a stage's probe says in its detail (check/probes.h), which decides how its answer is
// judged and whether the log gives the detail as the reason for a failure.
enum class StageDetail {
  // Nothing worth saying: a failure is logged without a reason.
  kNone,
  // Why it failed.
  kReason,
  // The local address: the stage passes only when it begins with the stage's setting, byte
  // for byte (a text prefix, not an address range).
  kLocalAddress,
};

struct StageRow {
  Stage stage;
  // The stage's name in the log, the journal's fields and the report: the name of the
  // setting that configures it ("connection" for the connected state, which none does).
  // Setting values are never logged, only these names.
  const char* name;
  // The setting that configures the stage and is the probe's target; null for the connected
  // state, which is always pending at the start. An empty setting means passed at once.
  std::string GeneralSettings::*setting;
  // Its status text, shown as "%s %d" with the tick's number while its probe is out.
  std::string StatusSettings::*status_text;
  StageDetail detail;
  // Its word in the log's line of when each stage passed ("connected after 2.1 s, resolve
  // 2.3 s, URL 2.9 s").
  const char* passed_word;
};

// Every stage, in Stage order (checked at compile time in stages.cc).
const std::array<StageRow, kStageCount>& Stages();
const StageRow& StageOf(Stage stage);

// The stage's target from |settings|: its setting's value, empty for the connected state.
const std::string& StageTarget(const StageRow& row, const CAppSettings& settings);
// True when the stage has something to do: the connected state always, any other stage when
// its setting is not empty (a single blank included).
bool StageConfigured(const StageRow& row, const CAppSettings& settings);

#endif  // UPLINKER_CHECK_STAGES_H_
