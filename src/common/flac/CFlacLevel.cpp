// CFlacLevel: the table of levels.
#include "common/flac/CFlacLevel.h"

namespace {
// Holds one row of search settings per compression level, with the level itself as the index, so
// the order of the rows matters.
const CFlacLevel kLevels[9] = {
    {1152, 0, 0, 3, CFlacLevel::Independent, 0, 0, false},
    {1152, 0, 0, 3, CFlacLevel::Estimated, 0, 0, false},
    {1152, 0, 0, 3, CFlacLevel::Searched, 0, 0, false},
    {4096, 6, 0, 4, CFlacLevel::Independent, 1, 0, false},
    {4096, 8, 0, 4, CFlacLevel::Estimated, 1, 0, false},
    {4096, 8, 0, 5, CFlacLevel::Searched, 1, 0, false},
    {4096, 8, 0, 6, CFlacLevel::Searched, 2, 0, false},
    {4096, 12, 0, 6, CFlacLevel::Searched, 2, 1, false},
    {4096, 12, 0, 6, CFlacLevel::Searched, 3, 2, true},
};
} // namespace

const CFlacLevel &CFlacLevel::Get(int level) {
    // Clamping both ends keeps the index inside the nine rows: -3 reads row 0 and 12 reads row 8.
    if (level < 0)
        level = 0;
    if (level > 8)
        level = 8;
    return kLevels[level];
}
