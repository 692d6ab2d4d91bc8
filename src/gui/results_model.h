#pragma once
// ResultsModel: a scan record as the results list's items, before any filter
// or fold: per key its header, its "(none)" placeholder and one row per
// entry, in the record's order; for a failed scan, its messages alone. Each
// item serves its parts by role; ResultsFilter decides which of them show.
//
// Entries are normalised and lower-cased once per record, not per keystroke.
// User-interface thread only.

#include <QAbstractListModel>
#include <QString>
#include <string>
#include <vector>

#include "gui/results_list.h"
#include "record/value.h"

namespace quorvane::gui {

class ResultsModel final : public QAbstractListModel {
public:
    using Kind = ResultsList::Item::Kind;
    enum Role {
        KindRole = Qt::UserRole + 1, // int of Kind
        KeyRole,                     // QString: the section's key
        EntryRole,                   // std::string: a row's entry, what "Copy" copies
        PlaceRole,                   // int: ResultsList::Item::place
    };

    // A key's entries as shown and as the filter reads them.
    struct Section {
        std::string key;
        std::string lowered_key;
        std::vector<std::string> entries;
        std::vector<QString> shown;
        std::vector<std::string> lowered;
    };
    struct Row {
        Kind kind = Kind::Row;
        int section = 0; // index in sections(); the message's for an error
        int entry = -1;  // a row's entry in its section
    };

    explicit ResultsModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    void set_record(const record::ResultsRecord& record);
    const std::vector<Section>& sections() const { return sections_; }
    const Row& row(int index) const { return rows_[static_cast<std::size_t>(index)]; }
    bool failed() const { return !errors_.empty(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<Section> sections_;
    std::vector<QString> errors_;
    std::vector<Row> rows_;
};

} // namespace quorvane::gui
