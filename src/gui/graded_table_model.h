#pragma once
// GradedTableModel: a graded report as a table, one row per finding with the
// columns Check, Grade and Finding, and under each row the report lines that
// belong to that finding as its children (one child per line, its text in
// the first column).
//
// Which lines belong to a finding: its own report (Finding::details) when it
// carries one; else the line it names (Finding::line) and the
// lines after it up to the next line some finding names, then the server and
// address it concerns, when it names them. A finding that names no line owns
// the whole report below the title: such an entry judges its report as one.
//
// A row shows the finding's own fields: its label (Finding::label, else its
// id), its grade and its message; no text is read back out of a line.
//
// The model is fixed once made; it owns copies of what it shows.

#include <QAbstractItemModel>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/check_result.h"

namespace quorvane::gui {

class GradedTableModel final : public QAbstractItemModel {
public:
    enum Column { CHECK = 0, GRADE = 1, FINDING = 2, COLUMNS = 3 };
    enum Role {
        // The finding's grade as an int (dns::checks::Grade); none on a line.
        GradeRole = Qt::UserRole + 1,
        // The row as the command line prints it: "LABEL: GRADE — message", or
        // a line's own text.
        CopyTextRole,
        // True on the lines under a finding.
        DetailRole,
    };

    GradedTableModel(const std::vector<std::string>& lines,
                     const std::vector<catalogue::Finding>& findings, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // A finding's row as a JSON object: {"id": ..., "grade": ..., "message": ...}.
    std::string finding_json(int row) const;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Row {
        std::string label; // "SPF", "ns-count": the check as the report names it
        std::string id;    // the entry's or the check's id, as JSON names it
        catalogue::Grade grade = catalogue::Grade::Error;
        std::string message;
        std::string copy_text;
        std::vector<std::string> details;
    };
    std::vector<Row> rows_;
};

} // namespace quorvane::gui
