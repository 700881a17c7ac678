#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"

namespace pel::app {

// A pose file's lines, each split at every comma; fields are not trimmed.
using PoseCsvLine = std::vector<std::string>;
using PoseCsvLines = std::vector<PoseCsvLine>;

// Splits text into lines (LF or CR LF) and each line at its commas. A line break at the very
// end closes the last line; it does not start an empty one.
PoseCsvLines SplitPoseFileText(std::string_view text);
// The fields of a line joined again: the line as it stood.
std::string JoinPoseCsvLine(const PoseCsvLine& line);

// Whole numbers in plain decimal; floats in plain decimal or scientific form, "." as the
// separator whatever the process locale, finite only. A leading "+" is allowed. Errors quote
// the field.
Result<int> ParsePoseInt(std::string_view field);
Result<float> ParsePoseFloat(std::string_view field);

// How floats are written. File: the general form of a 32-bit float, at most 7 significant
// digits, no trailing zeros, scientific ("1.5E-05") when the decimal exponent is below -4 or
// above 6; written text read back and written again gives the same text. Exact: the same form
// with as many digits as the float needs to come back bit for bit (the in-memory backup).
enum class PoseFloatForm { File, Exact };
std::string FormatPoseFloat(float value, PoseFloatForm form = PoseFloatForm::File);

// Whole lines end with a line feed; the lines of the optional blocks with CR LF.
inline constexpr std::string_view kPoseLineEnd = "\n";
inline constexpr std::string_view kPoseBlockLineEnd = "\r\n";

// One block of a pose file as the reader found it: the lines after its header
// "keyword,count".
struct PoseFileBlock {
    std::span<const PoseCsvLine> lines;
    // The file's line number (from 1) of lines[0].
    int firstLineNumber = 0;

    int LineNumber(std::size_t index) const { return firstLineNumber + static_cast<int>(index); }
    // "line N: why", N being the file's number of lines[index].
    Error LineError(std::size_t index, std::string_view why) const;
};

// A part of a figure's pose kept outside its handles (the facial type, the facial marks' blend
// shapes, the switched parts) that writes and reads its own block of a pose file. Implemented
// by the components that hold that part; the pose file manager finds them through the figure
// key object and its own fields. Reading happens in two steps so that a file is checked whole
// before anything of it is applied.
class CsPoseFileBlockData {
public:
    virtual ~CsPoseFileBlockData() = default;

    // The first field of the block's header ("save_faicial_type", "save_faicial",
    // "save_parts_switch").
    virtual std::string_view PoseFileBlockKeyword() const = 0;
    // Whether the figure has what the block holds (facial groups, marks, switchable parts).
    // Without it no block is written and a file's block of this keyword is skipped.
    virtual bool HasPoseFileBlock() const = 0;
    // The header and the block's lines, each ending with kPoseBlockLineEnd.
    virtual std::string GetSaveFileString(PoseFloatForm form) const = 0;
    // Checks a block against the figure without changing anything: a count that disagrees
    // with the figure, an index out of range, a line with too few fields, a number that is not
    // one. The error names the line (PoseFileBlock::LineError).
    virtual Result<void> CheckSaveFileData(const PoseFileBlock& block) const = 0;
    // Applies a block that passed the check.
    virtual void SetSaveFileData(const PoseFileBlock& block) = 0;
};

}  // namespace pel::app
