#pragma once
// What the start-up repair looks for, by plain file calls alone: the program asks it before
// the engine is loaded, so that a start with nothing to repair loads no engine.
#include <cstdint>
#include <string>

// Beside a recording "<name>": the claim of the repair that owns it ("<name>.repair-owner"),
// that repair's temporary file ("<name>.repair-<random>"), and a claim moved aside to be
// removed ("<name>.repair-owner.gone-<random>").
inline constexpr char kOwnerSuffix[] = ".repair-owner";
inline constexpr char kTempInfix[] = ".repair-";
inline constexpr char kAsideInfix[] = ".gone-";

// What a file needs of the start-up repair: the format it is rewritten in (null: nothing) and
// where its whole part ends (-1: at its end). False when it cannot be read.
bool PlanRepair(const std::string& path, const char** format, int64_t* end);

enum class RepairLeftover {
    kNone,
    kClaim,     // a repair's claim
    kAside,     // a claim moved aside
    kOldTemp,   // what repairs before the claims wrote: "<recording>.repair"
};
// Which of the repairs' files a name in a folder is.
RepairLeftover RepairLeftoverOf(const std::string& name);
// Whether the folder holds any of the repairs' files (false also when it cannot be read).
bool HasRepairLeftovers(const std::string& folder);
