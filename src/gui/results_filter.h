#pragma once
// ResultsFilter: which of a ResultsModel's items show. Every header and every
// message of a failed scan shows; a folded key shows its header alone; an
// unfolded key shows the entries the filter keeps (all of them when the
// filter is empty or the key itself holds the filter text, else those that
// hold it, case-insensitively), or its "(none)" when it keeps none.
// User-interface thread only.

#include <QSortFilterProxyModel>
#include <map>
#include <string>
#include <vector>

#include "gui/results_model.h"

namespace quorvane::gui {

class ResultsFilter final : public QSortFilterProxyModel {
public:
    ResultsFilter(ResultsModel& source, QObject* parent = nullptr);

    // Filters again for lowered (lower-case, trimmed filter text) and the
    // folds (a key absent counts as unfolded).
    void set_filter(const std::string& lowered, const std::map<std::string, bool>& folded);

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

private:
    ResultsModel& source_;
    // Per row of the source: whether it shows (char, not the packed bool).
    std::vector<char> shows_;
};

} // namespace quorvane::gui
