#include "gui/results_view.h"

#include <QAction>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>
#include <map>

#include "export/formats.h"
#include "gui/grade_colors.h"
#include "gui/widget_style.h"
#include "record/normalize.h"
#include "util/text.h"
#include "util/text_case.h"

namespace quorvane::gui {

namespace {

// Width of an entry field or button of the given number of characters.
int chars_wide(const QWidget* widget, int chars, int extra) {
    return QFontMetrics(widget->font()).horizontalAdvance(QLatin1Char('0')) * chars + extra;
}

QLabel* themed_label(const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    set_style_name(label, "TLabel");
    return label;
}

} // namespace

ResultsView::ResultsView(QWidget* parent, AppCommands& app)
    : QFrame(parent), app_(app), current_results_(std::make_shared<const record::ResultsRecord>()),
      model_(new ResultsModel(this)), filter_(new ResultsFilter(*model_, this)) {
    const Palette& theme = app_.palette();
    set_style_name(this, "TFrame");

    // ---- input row ------------------------------------------------------------
    auto* input_row = new QFrame(this);
    set_style_name(input_row, "TFrame");
    domain_entry = new QLineEdit(input_row);
    domain_entry->setAccessibleName(QStringLiteral("Domain"));
    domain_entry->setToolTip(
        QStringLiteral("The domain to scan; Enter starts the scan (Ctrl+L comes here)"));
    domain_entry->setPlaceholderText(QStringLiteral("example.com"));
    domain_entry->setFont(ui_font(9));
    // Themed: it follows a theme change at once.
    set_style_name(domain_entry, "Domain.TEntry");
    domain_entry->setFixedWidth(chars_wide(domain_entry, 30, 8));
    scan_button = new QPushButton(QStringLiteral("Deep Scan"), input_row);
    set_style_name(scan_button, "W11.TButton");
    scan_button->setAccessibleName(scan_button->text());
    scan_button->setToolTip(QStringLiteral("Scan the domain's records (Enter; F5 scans again)"));
    filter_entry = new QLineEdit(input_row);
    filter_entry->setAccessibleName(QStringLiteral("Filter"));
    filter_entry->setToolTip(QStringLiteral("Show only the rows holding this text (Ctrl+F)"));
    filter_entry->setPlaceholderText(QStringLiteral("text in a row"));
    filter_entry->setFont(ui_font(9));
    set_style_name(filter_entry, "TEntry");
    filter_entry->setFixedWidth(chars_wide(filter_entry, 20, 8));
    clear_filter_btn = new QPushButton(QStringLiteral("\u2715"), input_row);
    set_style_name(clear_filter_btn, "W11.TButton");
    clear_filter_btn->setAccessibleName(QStringLiteral("Clear filter"));
    clear_filter_btn->setToolTip(QStringLiteral("Clear filter"));
    clear_filter_btn->hide();           // created, placed only while the filter holds text
    clear_filter_btn->ensurePolished(); // so the first keystroke doesn't pay for it

    auto* row = new QHBoxLayout(input_row);
    row->setContentsMargins(0, 0, 0, 6);
    row->setSpacing(0);
    row->addWidget(themed_label("Domain:", input_row));
    row->addSpacing(5);
    row->addWidget(domain_entry);
    row->addSpacing(5);
    row->addSpacing(5);
    row->addWidget(scan_button);
    row->addSpacing(10);
    row->addWidget(themed_label("Filter:", input_row));
    row->addSpacing(5);
    row->addWidget(filter_entry);
    row->addSpacing(4);
    row->addWidget(clear_filter_btn);
    row->addStretch(1);

    connect(scan_button, &QPushButton::clicked, this, [this] { _start_scan(); });
    connect(domain_entry, &QLineEdit::returnPressed, this, [this] {
        if (!busy_) {
            _start_scan();
        }
    });
    connect(filter_entry, &QLineEdit::textChanged, this, [this] { _on_filter_change(); });
    connect(clear_filter_btn, &QPushButton::clicked, this, [this] { _clear_filter(); });
    QTimer::singleShot(100, domain_entry, [this] { domain_entry->setFocus(); });

    // ---- note on the name scanned ----------------------------------------------
    domain_note = themed_label("", this);
    domain_note->setFont(ui_font(9));
    domain_note->setContentsMargins(0, 0, 0, 6);
    domain_note->setTextFormat(Qt::PlainText);
    domain_note->hide();

    // ---- progress bar -----------------------------------------------------------
    progress = new QProgressBar(this);
    set_style_name(progress, "TProgressbar");
    progress->setTextVisible(false);
    progress->setRange(0, 1);
    progress->setValue(0);
    progress->setFixedHeight(14);
    progress->setAccessibleName(QStringLiteral("Scan progress"));
    progress->setToolTip(QStringLiteral("How far the scan has got"));
    stop_button = new QPushButton(QStringLiteral("Stop"), this);
    set_style_name(stop_button, "W11.TButton");
    stop_button->setAccessibleName(stop_button->text());
    stop_button->setToolTip(QStringLiteral("Stop the scan or tool that is running (Escape)"));
    stop_button->setEnabled(false);
    job_text = themed_label("", this);
    job_text->setFont(ui_font(9));
    job_text->setTextFormat(Qt::PlainText);
    job_text->setAccessibleName(QStringLiteral("Scan status"));
    job_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    job_text->setText(QStringLiteral("Enter a domain and press Deep Scan (Enter)."));

    // ---- results area -----------------------------------------------------------
    results_border = new QFrame(this);
    set_border_frame_color(results_border, theme.border_color);
    results_container = new QFrame(results_border);
    set_plain_colors(results_container, "QFrame", theme.bg);
    canvas = new ResultsList(app_, results_container);
    canvas->empty_hint = QStringLiteral(
        "No results yet. Type a domain above and press Enter or Deep Scan; F5 scans it again.");
    scrollbar = canvas->verticalScrollBar();
    set_style_name(scrollbar, "TScrollbar");
    canvas->on_header_pressed = [this](const std::string& key) { _toggle_section(key); };
    canvas->on_copy = [this](const std::string& entry) { _copy(entry); };
    canvas->on_context_menu = [this](std::size_t item, const QPoint& global) {
        _context_menu(item, global);
    };
    show_menu = [](QMenu& menu, const QPoint& global) { return menu.exec(global); };
    canvas->on_hover = [this](std::size_t item, bool entering) { _hover(item, entering); };
    canvas->on_wheel = [this](const QPoint& angle, const QPoint& pixels) {
        _on_mousewheel(angle, pixels);
    };

    auto* container = new QVBoxLayout(results_container);
    container->setContentsMargins(10, 10, 10, 10);
    container->addWidget(canvas);
    auto* border = new QVBoxLayout(results_border);
    border->setContentsMargins(2, 2, 2, 2);
    border->addWidget(results_container);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(20);
    layout->addWidget(input_row);
    layout->addWidget(domain_note);
    auto* progress_row = new QHBoxLayout;
    progress_row->setSpacing(8);
    progress_row->addWidget(progress, 1);
    progress_row->addWidget(stop_button);
    layout->addLayout(progress_row);
    layout->addSpacing(4);
    layout->addWidget(job_text);
    layout->addSpacing(8);
    layout->addWidget(results_border, 1);
}

void ResultsView::set_busy(bool busy) {
    if (busy == busy_) {
        return;
    }
    busy_ = busy;
    if (busy) {
        // A disabled field gives up the keyboard focus; it gets it back when
        // the scan ends, so Return starts the next scan as before.
        refocus_domain_ = domain_entry->hasFocus();
    }
    scan_button->setEnabled(!busy);
    domain_entry->setEnabled(!busy);
    _render(); // greyed while busy
    if (!busy && refocus_domain_) {
        domain_entry->setFocus();
        refocus_domain_ = false;
    }
}

void ResultsView::set_progress(int done, int total) {
    progress->setMaximum(total);
    progress->setValue(done);
}

void ResultsView::set_job_text(const std::string& text) {
    job_text->setText(QString::fromStdString(text));
    job_text->setAccessibleDescription(job_text->text());
}

void ResultsView::apply_palette(const Palette& theme) {
    set_style_name(this, "Results.TFrame");
    set_border_frame_color(results_border, theme.border_color);
    set_plain_colors(results_container, "QFrame", theme.bg);
    canvas->set_background(qcolor(theme.bg));
    // The rows and the section bars take the new colours now, not at the
    // next render.
    _render();
    if (spf_window_) {
        spf_window_->apply_palette(theme);
    }
}

void ResultsView::render(std::shared_ptr<const record::ResultsRecord> results) {
    current_results_ =
        results ? std::move(results) : std::make_shared<const record::ResultsRecord>();
    model_->set_record(*current_results_);
    _render();
    scrollbar->setValue(0); // a new result reads from its top
}

bool ResultsView::collapsed(const std::string& key) const {
    auto it = collapsed_.find(key);
    return it != collapsed_.end() && it->second;
}

void ResultsView::set_note(const std::string& note) {
    domain_note->setText(QString::fromStdString(note));
    domain_note->setVisible(!note.empty());
}

void ResultsView::show_spf_result(bool status, const std::vector<std::string>& messages) {
    if (spf_window_) {
        delete spf_window_.data();
    }
    spf_window_ = new SpfResultWindow(this, app_.palette(), status, messages);
    spf_window_->show();
}

void ResultsView::_start_scan() {
    const std::string domain = util::trim(domain_entry->text().toStdString());
    if (!domain.empty()) {
        app_.start_scan(domain);
    }
}

void ResultsView::_on_filter_change() {
    const bool has_text = !util::trim(filter_entry->text().toStdString()).empty();
    clear_filter_btn->setVisible(has_text);
    _render();
    scrollbar->setValue(0); // what the filter keeps, from the top
}

void ResultsView::_clear_filter() {
    filter_entry->setText(QString());
}

void ResultsView::_render() {
    using Kind = ResultsList::Item::Kind;
    std::vector<ResultsList::Item> items;
    if (current_results_->empty()) {
        canvas->set_items(std::move(items));
        return;
    }
    const Palette& theme = app_.palette();
    const QColor bg = qcolor(theme.bg);
    // While a scan runs the rows it will replace read greyed.
    const QColor muted = qcolor(mark_colors(theme).muted);
    const QColor fg = busy_ ? muted : qcolor(theme.fg);
    const QColor even = qcolor(theme.cell_bg_even);
    const QColor odd = qcolor(theme.cell_bg_odd);
    const QColor border = qcolor(theme.border_color);
    filter_->set_filter(util::lower(util::trim(filter_entry->text().toStdString())), collapsed_);

    // The items the filter keeps, coloured and numbered within their box.
    const int shown = filter_->rowCount();
    items.reserve(static_cast<std::size_t>(shown));
    constexpr std::size_t NO_ROW = static_cast<std::size_t>(-1);
    std::size_t first_row = NO_ROW; // of the box being filled
    int number = 0;
    const auto close_box = [&] {
        if (first_row != NO_ROW) {
            items[first_row].first_in_box = true;
            items.back().last_in_box = true;
        }
        first_row = NO_ROW;
        number = 0;
    };
    // Read typed from the model, not through its roles: a keystroke walks
    // every shown item, and ten thousand variants a keystroke would show.
    const auto& sections = model_->sections();
    for (int r = 0; r < shown; ++r) {
        const int source_row = filter_->mapToSource(filter_->index(r, 0)).row();
        const ResultsModel::Row& row = model_->row(source_row);
        if (row.kind == Kind::Error) {
            items.push_back({.kind = Kind::Error,
                             .text = model_->index(source_row).data().toString(),
                             .key = "ERROR",
                             .background = bg,
                             .foreground = qcolor(grade_colors(theme).fail),
                             .place = row.section});
            continue;
        }
        const ResultsModel::Section& section = sections[static_cast<std::size_t>(row.section)];
        switch (row.kind) {
        case Kind::Header: {
            close_box();
            const bool folded = collapsed(section.key);
            const QString arrow = folded ? QStringLiteral("\u25B6") : QStringLiteral("\u25BC");
            items.push_back({.kind = Kind::Header,
                             .text = arrow + QLatin1Char(' ') +
                                     QString::fromStdString(section.key) +
                                     QStringLiteral(" Records"),
                             .key = section.key,
                             .background = bg,
                             .foreground = fg,
                             .place = 0,
                             .folded = folded});
            break;
        }
        case Kind::None:
            items.push_back({.kind = Kind::None,
                             .text = QStringLiteral("(none)"),
                             .key = section.key,
                             .foreground = muted,
                             .place = 1});
            break;
        default: {
            const auto entry = static_cast<std::size_t>(row.entry);
            if (first_row == NO_ROW) {
                first_row = items.size();
            }
            items.push_back({.kind = Kind::Row,
                             .text = section.shown[entry],
                             .key = section.key,
                             .entry = section.entries[entry],
                             .background = number % 2 == 0 ? even : odd,
                             .foreground = fg,
                             .border = border,
                             .number = number,
                             .place = 2 + row.entry});
            ++number;
            break;
        }
        }
    }
    close_box();
    canvas->set_items(std::move(items));
}

void ResultsView::_toggle_section(const std::string& rtype) {
    collapsed_[rtype] = !collapsed(rtype);
    _render();
}

void ResultsView::_hover(std::size_t row, bool entering) {
    const QColor color =
        entering ? qcolor(app_.palette().hover_bg) : canvas->items()[row].background;
    canvas->set_row_color(row, color);
}

void ResultsView::_copy(const std::string& text) {
    try {
        app_.clipboard().set_text(text);
        app_.show_status("Row copied");
    } catch (const std::exception&) {
        // A refused clipboard keeps what it had; no box for one entry, a word.
        app_.show_status("The clipboard refused the row");
    }
}

namespace {

// The tool that reads a section's records further, by catalogue id; empty:
// none does.
std::string tool_for(const std::string& key) {
    static const std::map<std::string, std::string> tools = {
        {"SPF", "spf-deep"}, {"DMARC", "dmarc"},  {"DKIM", "dkim"},  {"DNSSEC", "dnssec-chain"},
        {"A", "reverse"},    {"AAAA", "reverse"}, {"MX", "reverse"}, {"PTR", "reverse"},
        {"NS", "health"},    {"SOA", "health"},   {"CAA", "caa"}};
    const auto it = tools.find(key);
    return it == tools.end() ? std::string() : it->second;
}

} // namespace

void ResultsView::_context_menu(std::size_t index, const QPoint& global) {
    const ResultsList::Item& item = canvas->items()[index];
    QMenu menu(this);
    QAction* copy = nullptr;
    QAction* json = nullptr;
    if (item.kind == ResultsList::Item::Kind::Row || item.kind == ResultsList::Item::Kind::Error) {
        copy = menu.addAction(QStringLiteral("&Copy"));
        json = menu.addAction(QStringLiteral("Copy as &JSON"));
    }
    QAction* all = menu.addAction(QStringLiteral("Copy &All"));
    QAction* tool = nullptr;
    const std::string id = tool_for(item.key);
    if (!id.empty()) {
        tool = menu.addAction(QStringLiteral("&Open the tool for %1").arg(qstr(item.key)));
    }
    QAction* chosen = show_menu(menu, global);
    if (chosen == nullptr) {
        return;
    }
    const std::string entry =
        item.kind == ResultsList::Item::Kind::Error ? item.text.toStdString() : item.entry;
    if (chosen == copy) {
        _copy(entry);
    } else if (chosen == json) {
        _copy("{\"type\": " + exporting::json_string(item.key) +
              ", \"entry\": " + exporting::json_string(entry) + "}");
    } else if (chosen == all) {
        try {
            app_.clipboard().set_text(exporting::build_all_results_text(*current_results_));
            app_.show_status("All results copied");
        } catch (const std::exception&) {
            app_.show_status("The clipboard refused the results");
        }
    } else if (chosen == tool) {
        app_.run_check(id);
    }
}

void ResultsView::_on_mousewheel(const QPoint& angle_delta, const QPoint& pixel_delta) {
    if (pixel_delta.y() != 0) {
        canvas->scroll_pixels(-pixel_delta.y());
        return;
    }
    const int steps = wheel_.take(angle_delta.y());
    if (steps != 0) {
        canvas->scroll_units(steps);
    }
}

} // namespace quorvane::gui
