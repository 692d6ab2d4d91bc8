/*
 * Decides in one pass which source rows show, then answers the proxy from that table. set_filter
 * walks the rows in order, carrying each header's fold and match down to its entries, and
 * invalidates the proxy, which then asks filterAcceptsRow about the rows again. The table isn't
 * rebuilt when the source changes, so set_filter has to run after the rows do.
 */
#include "gui/results_filter.h"

namespace quorvane::gui {

ResultsFilter::ResultsFilter(ResultsModel& source, QObject* parent)
    : QSortFilterProxyModel(parent), source_(source) {
    setSourceModel(&source);
    // The proxy doesn't filter again by itself on changed data; invalidateFilter in set_filter
    // does it once the table is ready.
    setDynamicSortFilter(false);
}

void ResultsFilter::set_filter(const std::string& lowered,
                               const std::map<std::string, bool>& folded) {
    using Kind = ResultsModel::Kind;
    const auto& sections = source_.sections();
    const int rows = source_.rowCount();
    shows_.assign(static_cast<std::size_t>(rows), 0);
    // The rows in source order: a header, its "(none)", then its entries.
    std::size_t none_row = 0;
    bool section_folded = false;
    bool key_matches = false;
    int kept = 0;
    for (int r = 0; r < rows; ++r) {
        const ResultsModel::Row& row = source_.row(r);
        const auto at = static_cast<std::size_t>(r);
        switch (row.kind) {
        case Kind::Error:
            shows_[at] = 1;
            break;
        case Kind::Header: {
            const auto& section = sections[static_cast<std::size_t>(row.section)];
            const auto it = folded.find(section.key);
            section_folded = it != folded.end() && it->second;
            key_matches = lowered.empty() || section.lowered_key.find(lowered) != std::string::npos;
            kept = 0;
            shows_[at] = 1;
            break;
        }
        case Kind::None:
            none_row = at;
            shows_[at] = section_folded ? 0 : 1; // until an entry is kept
            break;
        case Kind::Row: {
            if (section_folded) {
                break;
            }
            const auto& section = sections[static_cast<std::size_t>(row.section)];
            if (key_matches || section.lowered[static_cast<std::size_t>(row.entry)].find(lowered) !=
                                   std::string::npos) {
                shows_[at] = 1;
                // Only the first kept entry hides "(none)": with entries a and b and the filter
                // "b", a leaves it at 1 and b sets it to 0.
                if (kept++ == 0) {
                    shows_[none_row] = 0;
                }
            }
            break;
        }
        }
    }
    invalidateFilter();
}

bool ResultsFilter::filterAcceptsRow(int source_row, const QModelIndex&) const {
    const auto at = static_cast<std::size_t>(source_row);
    // A row past the end of the table, as before the first set_filter, is hidden.
    return at < shows_.size() && shows_[at] != 0;
}

} // namespace quorvane::gui
