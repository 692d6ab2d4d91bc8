// Rendering and re-filtering the results view: records of 100, 1,000 and
// 10,000 entries are rendered, then the filter is typed and erased keystroke
// by keystroke. Each step is timed through a synchronous repaint of the view,
// so the figures include drawing what the user sees. Then the pictures of
// the tools view: the chain of trust of a 4-zone chain and the SPF include
// tree of a 10-lookup walk, each from its typed result to the picture drawn
// on screen. Prints figures only.
//
//   gui_render_bench            (offscreen unless QT_QPA_PLATFORM says otherwise)

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "dns/dnssec/chain_graph.h"
#include "dns/reports/spf_tree.h"
#include "gui/app_commands.h"
#include "gui/pictures/layouts.h"
#include "gui/pictures/picture_view.h"
#include "gui/results_view.h"
#include "gui/theme_manager.h"

namespace {

using namespace quorvane;

class BenchCommands : public gui::AppCommands {
public:
    void start_scan(const std::string&) override {}
    void show_view(const std::string&) override {}
    void run_check(const std::string&) override {}
    const gui::Palette& palette() const override { return gui::ThemeManager::DARK; }
    gui::Clipboard& clipboard() override { return clip_; }

private:
    class NoClipboard : public gui::Clipboard {
    public:
        void set_text(const std::string&) override {}
        std::string text() const override { return {}; }
    } clip_;
};

// A record of about `entries` entries spread over the scan's keys, with the
// mix of short addresses, host maps and long wrapping TXT texts a real domain
// has.
std::shared_ptr<const record::ResultsRecord> make_record(int entries) {
    const std::vector<std::string> keys = {"A",   "SERVICE_A", "AAAA", "MX",  "NS",
                                           "TXT", "SOA",       "PTR",  "DKIM"};
    std::vector<record::List> lists(keys.size());
    for (int i = 0; i < entries - 1; ++i) {
        const std::size_t k = static_cast<std::size_t>(i) % keys.size();
        const std::string n = std::to_string(i);
        switch (k) {
        case 0:
            lists[k].push_back("192.0." + std::to_string(i / 256 % 256) + "." +
                               std::to_string(i % 256));
            break;
        case 1:
            lists[k].push_back("host" + n + ".example.test: ['192.0.2." + std::to_string(i % 256) +
                               "']");
            break;
        case 2:
            lists[k].push_back("2001:db8::" + n);
            break;
        case 5:
            lists[k].push_back("\"v=spf1 ip4:192.0.2.0/24 include:_spf" + n +
                               ".example.test include:mailgun.example.net "
                               "include:servers.mcsv.example.net mx a ~all\" "
                               "\"google-site-verification=AbCdEfGh" +
                               n + "\"");
            break;
        case 8:
            lists[k].push_back("\nSelector 's" + n +
                               "' found: v=DKIM1; k=rsa; p=MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgK"
                               "CAQEAv3xq7" +
                               n);
            break;
        default:
            lists[k].push_back("ns" + n + ".example.test.");
        }
    }
    record::ResultsRecord results{{"domain", record::Value("example.test")}};
    for (std::size_t k = 0; k < keys.size(); ++k) {
        results.push_back({keys[k], record::Value(std::move(lists[k]))});
    }
    return std::make_shared<const record::ResultsRecord>(std::move(results));
}

struct Stats {
    double mean = 0;
    double max = 0;
};

Stats stats(const std::vector<double>& ms) {
    Stats s;
    s.mean = std::accumulate(ms.begin(), ms.end(), 0.0) / static_cast<double>(ms.size());
    s.max = *std::max_element(ms.begin(), ms.end());
    return s;
}

} // namespace

// A secure chain through four zones (the root, a top-level domain, two
// levels below it), each with a KSK, a ZSK and the DS set of its child.
dns::dnssec::ChainResult four_zone_chain() {
    using namespace dns::dnssec;
    ChainResult chain;
    chain.verdict = Verdict::Secure;
    chain.domain = "www.example.test.";
    const std::vector<std::string> zones = {".", "test.", "example.test.", "www.example.test."};
    for (std::size_t i = 0; i < zones.size(); ++i) {
        const auto tag = static_cast<uint16_t>(1000 * (i + 1));
        ZoneLink link;
        link.zone = zones[i];
        link.from_anchor = i == 0;
        link.ds = {{tag, 13, 2, true, true, true}};
        if (i > 0) {
            link.ds_signatures = {{"DS", static_cast<uint16_t>(1000 * i + 1), 13, 0, 0}};
        }
        link.keys = {{257, tag, 13, 256}, {256, static_cast<uint16_t>(tag + 1), 13, 256}};
        link.key_signatures = {{"DNSKEY", tag, 13, 0, 0}};
        chain.zones.push_back(std::move(link));
    }
    chain.end_rrset = "www.example.test. SOA";
    chain.end_signatures = {{"SOA", 4001, 13, 0, 0}};
    return chain;
}

// A walk of ten lookups: three includes, one with an include of its own, a
// redirect, and the a and mx terms that fill the count.
dns::spf::Tree ten_lookup_tree() {
    using dns::spf::TreeNode;
    dns::spf::Tree tree;
    tree.lookups = 10;
    tree.conclusion = "softfail \u2014 no mechanism matches, so ~all at example.test applies";
    auto leaf = [](TreeNode::Via via, const std::string& name, std::size_t lookups,
                   std::size_t first) {
        return TreeNode{via,
                        name,
                        "v=spf1 ip4:192.0.2.0/24 a mx ~all",
                        {"ip4:192.0.2.0/24"},
                        lookups,
                        lookups,
                        first,
                        false,
                        "",
                        {}};
    };
    TreeNode nested = leaf(TreeNode::Via::Include, "_spf.nested.test", 1, 3);
    TreeNode mid = leaf(TreeNode::Via::Include, "_spf.mid.test", 1, 2);
    mid.subtree = 2;
    mid.children = {nested};
    tree.root = {TreeNode::Via::Start,
                 "example.test",
                 "v=spf1 include:_spf.mid.test include:_spf.a.test include:_spf.b.test a mx "
                 "redirect=_spf.c.test",
                 {},
                 6,
                 10,
                 0,
                 false,
                 "",
                 {}};
    tree.root.children = {mid, leaf(TreeNode::Via::Include, "_spf.a.test", 0, 4),
                          leaf(TreeNode::Via::Include, "_spf.b.test", 1, 5),
                          leaf(TreeNode::Via::Redirect, "_spf.c.test", 1, 9)};
    return tree;
}

// Each picture from its typed result to its pixels on screen: the model,
// the layout, the widget's synchronous repaint.
void bench_pictures(BenchCommands& app) {
    gui::pictures::PicturePanel panel(nullptr, app);
    panel.resize(1200, 800);
    panel.show();
    QApplication::processEvents();
    const auto chain = four_zone_chain();
    const auto tree = ten_lookup_tree();
    const std::vector<std::pair<const char*, std::function<gui::pictures::Picture()>>> pictures = {
        {"chain of trust, 4 zones",
         [&] { return gui::pictures::chain_picture(dns::dnssec::chain_graph(chain)); }},
        {"SPF tree, 10 lookups",
         [&] { return gui::pictures::spf_picture(tree, QStringLiteral("example.test")); }},
    };
    std::printf("\n%-26s %10s %10s %10s %8s\n", "picture", "first ms", "mean ms", "max ms",
                "nodes");
    for (const auto& [name, make] : pictures) {
        std::vector<double> runs;
        std::size_t nodes = 0;
        for (int run = 0; run < 21; ++run) {
            QElapsedTimer timer;
            timer.start();
            gui::pictures::Picture picture = make();
            nodes = picture.nodes.size();
            panel.show_picture(std::move(picture), QStringLiteral("bench"));
            panel.view->repaint();
            runs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
        const double first = runs.front();
        runs.erase(runs.begin());
        const Stats s = stats(runs);
        std::printf("%-26s %10.2f %10.2f %10.2f %8zu\n", name, first, s.mean, s.max, nodes);
    }
    std::printf("target: each picture drawn within 50 ms\n");
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    BenchCommands app;
    gui::ResultsView view(nullptr, app);
    view.resize(690, 600);
    view.show();
    QApplication::processEvents();

    // Typed one key at a time, then erased the same way.
    const QString filter = QStringLiteral("example.test");
    std::printf("%8s %12s %12s %14s %14s %10s\n", "entries", "render ms", "repaint ms",
                "keystroke ms", "keystroke max", "items");
    // The first round (10 entries) pays the once-per-process costs: loading
    // the fonts' glyphs (the clear button's mark among them) and polishing.
    for (int entries : {10, 100, 1000, 10000}) {
        view.filter_entry->clear();
        const auto results = make_record(entries);
        QElapsedTimer timer;
        timer.start();
        view.render(results);
        view.canvas->viewport()->repaint();
        const double render_ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;

        timer.restart();
        view.canvas->viewport()->repaint();
        const double repaint_ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;

        std::vector<double> keystrokes;
        auto keystroke = [&](const QString& text) {
            timer.restart();
            view.filter_entry->setText(text);
            view.canvas->viewport()->repaint();
            keystrokes.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        };
        for (qsizetype n = 1; n <= filter.size(); ++n) {
            keystroke(filter.left(n));
        }
        for (qsizetype n = filter.size() - 1; n >= 0; --n) {
            keystroke(filter.left(n));
        }
        const Stats s = stats(keystrokes);
        std::printf("%8d %12.2f %12.2f %14.2f %14.2f %10zu%s\n", entries, render_ms, repaint_ms,
                    s.mean, s.max, view.canvas->items().size(),
                    entries == 10 ? "   (first use in the process)" : "");
    }
    std::printf("targets: a keystroke within 16 ms at 100 entries, 100 ms at 1,000\n");
    bench_pictures(app);
    return 0;
}
