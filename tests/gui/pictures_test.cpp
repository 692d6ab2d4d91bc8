// The three pictures of the tools view: laid out from typed results, read by
// a screen reader through QAccessible, walked by keyboard, saved as PNG and
// SVG, drawn in both palettes with readable contrast, and the delegation's
// servers opening onto what each answered.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "dns/dnssec/chain_graph.h"
#include "dns/health/delegation_view.h"
#include "dns/reports/spf_tree.h"
#include "gui/advanced_tools_view.h"
#include "gui/graded_table_model.h"
#include "gui/pictures/evidence_dialog.h"
#include "gui/pictures/layouts.h"
#include "gui/pictures/picture_view.h"
#include "gui/pictures/report_pictures.h"
#include "gui/theme_manager.h"
#include "gui/widget_style.h"
#include "gui_test_support.h"

namespace {

using namespace quorvane;
using gui::pictures::Picture;
using gui::pictures::PictureView;
using gui::pictures::Tone;
using quorvane::testing::FakeCommands;
using quorvane::testing::test_app;

// Three zones, the leaf's key set signed with an expired signature: the walk
// ends bogus at example.test.'s DNSKEY set, its KSK named.
dns::dnssec::ChainResult bogus_chain() {
    using namespace dns::dnssec;
    ChainResult chain;
    chain.verdict = Verdict::Bogus;
    chain.domain = "example.test.";
    chain.anchor = "root.key (key tags 100)";
    auto zone = [](const std::string& name, uint16_t ksk, uint16_t zsk, uint16_t child_ds) {
        ZoneLink link;
        link.zone = name;
        link.keys = {{257, ksk, 13, 256}, {256, zsk, 13, 256}};
        link.key_signatures = {{"DNSKEY", ksk, 13, 0, 0}};
        (void)child_ds;
        return link;
    };
    ZoneLink root = zone(".", 100, 101, 200);
    root.from_anchor = true;
    root.ds = {{100, 13, 2, true, true, true}};
    ZoneLink tld = zone("test.", 200, 201, 300);
    tld.ds = {{200, 13, 2, true, true, true}};
    tld.ds_signatures = {{"DS", 101, 13, 0, 0}};
    ZoneLink leaf = zone("example.test.", 300, 301, 0);
    leaf.ds = {{300, 13, 2, true, true, true}};
    leaf.ds_signatures = {{"DS", 201, 13, 0, 0}};
    chain.zones = {root, tld, leaf};
    chain.end = {"example.test.", "example.test. DNSKEY", 300, "signature expired"};
    return chain;
}

// A walk of 12 lookups: a loop under a.test, a missing record, the redirect
// whose terms pass the limit.
dns::spf::Tree spf_tree() {
    using dns::spf::TreeNode;
    dns::spf::Tree tree;
    tree.lookups = 12;
    tree.limit = 10;
    tree.result = dns::spf::Result::PermError;
    tree.conclusion = "permerror \u2014 more than 10 DNS lookups";
    tree.root = {TreeNode::Via::Start,
                 "root.test",
                 "v=spf1 include:a.test redirect=b.test",
                 {},
                 5,
                 12,
                 0,
                 false,
                 "",
                 {}};
    TreeNode loop{TreeNode::Via::Include,
                  "root.test",
                  "",
                  {},
                  0,
                  0,
                  2,
                  false,
                  "loop: root.test is already in the walk",
                  {}};
    TreeNode a{TreeNode::Via::Include,
               "a.test",
               "v=spf1 include:root.test ~all",
               {"~all"},
               1,
               1,
               1,
               false,
               "",
               {loop}};
    TreeNode gone{TreeNode::Via::Include, "gone.test", "", {}, 0, 0, 3, false, "no SPF record", {}};
    TreeNode b{TreeNode::Via::Redirect,
               "b.test",
               "v=spf1 a:x a:y a:z a:w a:v a:u -all",
               {},
               6,
               6,
               6,
               true,
               "",
               {}};
    tree.root.children = {a, gone, b};
    return tree;
}

dns::health::DelegationView delegation() {
    dns::health::DelegationView d;
    d.domain = "z.test";
    d.parent_zone = "test";
    d.parent_servers = {"a.test-servers.test (127.0.0.2)"};
    d.names = {{"ns1.z.test", true, true, "", {{"127.0.0.15", 0, findings::Level::Pass, {}}}},
               {"ns2.z.test",
                true,
                true,
                "",
                {{"127.0.0.16", 1, findings::Level::Fail, {"FAIL authoritative: REFUSED"}}}}};
    return d;
}

int node_titled(const Picture& picture, const QString& title) {
    for (std::size_t i = 0; i < picture.nodes.size(); ++i) {
        if (picture.nodes[i].title == title) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// No two nodes of a picture overlap, and each lies inside the picture.
void expect_laid_out(const Picture& picture) {
    const QRectF plane(QPointF(0, 0), picture.size);
    for (std::size_t i = 0; i < picture.nodes.size(); ++i) {
        EXPECT_TRUE(plane.contains(picture.nodes[i].rect)) << picture.nodes[i].title.toStdString();
        for (std::size_t j = i + 1; j < picture.nodes.size(); ++j) {
            EXPECT_FALSE(picture.nodes[i].rect.intersects(picture.nodes[j].rect))
                << picture.nodes[i].title.toStdString() << " / "
                << picture.nodes[j].title.toStdString();
        }
    }
}

TEST(Pictures, TheChainOfTrustHasABandPerZoneAndColoursTheBrokenLink) {
    test_app();
    const Picture picture = gui::pictures::chain_picture(dns::dnssec::chain_graph(bogus_chain()));
    ASSERT_EQ(picture.bands.size(), 3u);
    EXPECT_EQ(picture.bands[0].title, "the root (.)");
    EXPECT_EQ(picture.bands[2].title, "example.test.");
    EXPECT_EQ(picture.title, "Chain of trust for example.test.: bogus");
    // Bands stack from the root down.
    EXPECT_LT(picture.bands[0].rect.bottom(), picture.bands[1].rect.top());
    EXPECT_LT(picture.bands[1].rect.bottom(), picture.bands[2].rect.top());
    expect_laid_out(picture);
    struct Expect {
        QString title;
        int band;
        Tone tone;
        QString state;
        bool emphasised;
    };
    const Expect expected[] = {
        {"DS 100", 0, Tone::Good, "secure", false}, // the trust anchor
        {"KSK 200", 1, Tone::Good, "secure", false},
        {"DS 300", 1, Tone::Good, "secure", false}, // example.test.'s DS, at its parent
        {"KSK 300", 2, Tone::Bad, "bogus", true},   // the key the walk names
        {"ZSK 301", 2, Tone::Bad, "bogus", false},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.title.toStdString());
        const int n = node_titled(picture, e.title);
        ASSERT_GE(n, 0);
        const auto& node = picture.nodes[static_cast<std::size_t>(n)];
        EXPECT_EQ(node.band, e.band);
        EXPECT_EQ(node.tone, e.tone);
        EXPECT_EQ(node.state, e.state);
        EXPECT_EQ(node.emphasised, e.emphasised);
    }
    EXPECT_EQ(picture.nodes[static_cast<std::size_t>(node_titled(picture, "KSK 300"))].reason,
              "signature expired");
    // The keyboard and a screen reader go through the nodes as they are
    // seen: band by band from the root down, row by row, left to right.
    for (std::size_t i = 1; i < picture.nodes.size(); ++i) {
        const QRectF& a = picture.nodes[i - 1].rect;
        const QRectF& b = picture.nodes[i].rect;
        EXPECT_TRUE(a.top() < b.top() || (a.top() == b.top() && a.left() < b.left()))
            << picture.nodes[i - 1].title.toStdString() << " before "
            << picture.nodes[i].title.toStdString();
    }
    EXPECT_EQ(picture.nodes.front().title, "DS 100");
    // The anchor's DS lies above the root's keys, the child's DS below them.
    const auto rect = [&](const char* title) {
        return picture.nodes[static_cast<std::size_t>(node_titled(picture, title))].rect;
    };
    EXPECT_LT(rect("DS 100").bottom(), rect("KSK 100").top());
    EXPECT_GT(rect("DS 200").top(), rect("KSK 100").bottom());
}

TEST(Pictures, TheSpfTreeNestsEachTargetAndMarksErrorsWhereTheyAre) {
    test_app();
    const Picture picture = gui::pictures::spf_picture(spf_tree(), "root.test");
    EXPECT_EQ(picture.title, "SPF include tree for root.test: permerror");
    EXPECT_TRUE(picture.summary.startsWith("12 DNS lookups of the limit of 10."));
    std::vector<QString> titles;
    for (const auto& node : picture.nodes) {
        titles.push_back(node.title);
    }
    EXPECT_EQ(titles, (std::vector<QString>{"root.test", "include:a.test", "include:root.test",
                                            "include:gone.test", "redirect:b.test"}));
    expect_laid_out(picture);
    const auto& nodes = picture.nodes;
    // Nested one step to the right per level.
    EXPECT_LT(nodes[0].rect.left(), nodes[1].rect.left());
    EXPECT_LT(nodes[1].rect.left(), nodes[2].rect.left());
    EXPECT_EQ(nodes[1].rect.left(), nodes[3].rect.left());
    EXPECT_EQ(nodes[0].tone, Tone::Good);
    EXPECT_EQ(nodes[0].state, "5 lookups here, 12 with its includes (up to 12 of 10)");
    EXPECT_EQ(nodes[2].tone, Tone::Bad); // the loop, under the include that closes it
    EXPECT_EQ(nodes[2].reason, "loop: root.test is already in the walk");
    EXPECT_EQ(nodes[3].tone, Tone::Bad);
    EXPECT_EQ(nodes[4].tone, Tone::Bad);
    EXPECT_TRUE(nodes[4].emphasised);
    EXPECT_TRUE(nodes[4].state.endsWith(", past the limit"));
    ASSERT_EQ(picture.links.size(), 4u);
    EXPECT_EQ(picture.links[3].label, "redirect");
    EXPECT_EQ(picture.links[3].from, 0);
}

TEST(Pictures, TheDelegationGradesEachAddressAndItsName) {
    test_app();
    const Picture picture = gui::pictures::delegation_picture(delegation());
    EXPECT_EQ(picture.title, "Delegation of z.test from test");
    expect_laid_out(picture);
    const int ns2 = node_titled(picture, "ns2.z.test");
    const int address = node_titled(picture, "127.0.0.16");
    ASSERT_GE(ns2, 0);
    ASSERT_GE(address, 0);
    const auto& node = picture.nodes[static_cast<std::size_t>(address)];
    EXPECT_EQ(node.state, "FAIL");
    EXPECT_EQ(node.server, 1);
    EXPECT_EQ(node.reason, "FAIL authoritative: REFUSED");
    EXPECT_EQ(picture.nodes[static_cast<std::size_t>(ns2)].tone, Tone::Bad);
    EXPECT_EQ(picture.nodes[static_cast<std::size_t>(node_titled(picture, "ns1.z.test"))].tone,
              Tone::Good);
    // Columns left to right: the parent, the names, the addresses.
    EXPECT_LT(picture.nodes[0].rect.right(),
              picture.nodes[static_cast<std::size_t>(ns2)].rect.left());
    EXPECT_LT(picture.nodes[static_cast<std::size_t>(ns2)].rect.right(), node.rect.left());
}

// A screen reader reads the picture as a list named by its title and
// described in words, one item per node with its state and reason; the keys
// move the focus over the nodes, the reader is told, and Tab past the last
// node leaves the picture.
TEST(Pictures, AScreenReaderAndTheKeyboardReachEveryNode) {
    test_app();
    FakeCommands app;
    QWidget window;
    gui::pictures::PicturePanel panel(&window, app);
    auto* after = new QPushButton(QStringLiteral("after"), &window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(&panel);
    layout->addWidget(after);
    panel.show_picture(gui::pictures::chain_picture(dns::dnssec::chain_graph(bogus_chain())),
                       "example.test-chain-of-trust");
    window.resize(900, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    PictureView* view = panel.view;
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->role(), QAccessible::List);
    EXPECT_EQ(reader->text(QAccessible::Name), "Chain of trust for example.test.: bogus");
    const QString described = reader->text(QAccessible::Description);
    EXPECT_TRUE(described.contains("example.test., bogus: signature expired"))
        << described.toStdString();
    EXPECT_TRUE(described.contains("  KSK 300 (algorithm 13, 256 bits, flags 257), bogus: "
                                   "signature expired"))
        << described.toStdString();
    EXPECT_TRUE(described.contains("  DS 300 signs") == false);
    EXPECT_TRUE(described.contains("KSK 200 signs ZSK 201, secure")) << described.toStdString();
    ASSERT_EQ(reader->childCount(), static_cast<int>(view->picture().nodes.size()));
    const int ksk = node_titled(view->picture(), "KSK 300");
    QAccessibleInterface* item = reader->child(ksk);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->role(), QAccessible::ListItem);
    EXPECT_TRUE(item->text(QAccessible::Name).startsWith("KSK 300"));
    EXPECT_TRUE(item->text(QAccessible::Description).contains("DS 300 digest KSK 300"))
        << item->text(QAccessible::Description).toStdString();
    EXPECT_EQ(reader->indexOfChild(item), ksk);

    // Tab comes from the panel's buttons onto the picture's first node.
    panel.svg_button->setFocus();
    QTest::keyClick(panel.svg_button, Qt::Key_Tab);
    ASSERT_TRUE(view->hasFocus());
    EXPECT_EQ(view->focused(), 0);
    EXPECT_EQ(reader->focusChild(), reader->child(0));
    EXPECT_TRUE(reader->child(0)->state().focused);
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(view->focused(), 1);
    EXPECT_TRUE(panel.caption->text().startsWith(gui::pictures::node_text(view->picture(), 1)));
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_EQ(view->focused(), 2);
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_EQ(view->focused(), 1);
    QTest::keyClick(view, Qt::Key_End);
    const int last = static_cast<int>(view->picture().nodes.size()) - 1;
    EXPECT_EQ(view->focused(), last);
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_FALSE(view->hasFocus()); // on to the panel's next control
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    if (view->hasFocus()) {
        EXPECT_EQ(view->focused(), last);
    }

    // The reader's own action moves the focus too.
    auto* action = item->actionInterface();
    ASSERT_NE(action, nullptr);
    action->doAction(QAccessibleActionInterface::setFocusAction());
    EXPECT_EQ(view->focused(), ksk);
}

// Saved as PNG (at twice its size) and as SVG, in each palette: the PNG's
// corner is the palette's background, the SVG carries the picture's title
// and description.
TEST(Pictures, SavesAsPngAndSvgInEitherPalette) {
    test_app();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const gui::Palette* palette : {&gui::ThemeManager::DARK, &gui::ThemeManager::LIGHT}) {
        SCOPED_TRACE(palette->bg);
        FakeCommands app;
        app.current = palette;
        gui::pictures::PicturePanel panel(nullptr, app);
        EXPECT_FALSE(panel.save_png(dir.filePath("nothing.png"))); // nothing shown yet
        panel.show_picture(gui::pictures::spf_picture(spf_tree(), "root.test"),
                           "root.test-spf-tree");
        const QString png = dir.filePath("tree.png");
        const QString svg = dir.filePath("tree.svg");
        ASSERT_TRUE(panel.save_png(png));
        ASSERT_TRUE(panel.save_svg(svg));
        const QImage image(png);
        EXPECT_EQ(image.size(), (panel.view->picture().size * 2).toSize());
        EXPECT_EQ(image.pixelColor(1, 1), gui::qcolor(palette->bg));
        QFile file(svg);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        EXPECT_TRUE(text.contains("<svg"));
        EXPECT_TRUE(text.contains("SPF include tree for root.test: permerror"));
        EXPECT_TRUE(text.contains("include:gone.test"));
        EXPECT_FALSE(panel.save_svg(dir.filePath("missing/dir/tree.svg")));

        // The buttons ask where, add the extension and say where it went.
        QString asked;
        QString told;
        panel.ask_path = [&](const QString& title, const QString& suggested, const QString&) {
            asked = title + " " + QFileInfo(suggested).fileName();
            return dir.filePath("by-button");
        };
        panel.on_saved = [&](const QString& message) { told = message; };
        panel.svg_button->click();
        EXPECT_EQ(asked, "Save Picture as SVG root.test-spf-tree.svg");
        EXPECT_EQ(told, "Picture saved to " + dir.filePath("by-button.svg"));
        EXPECT_TRUE(QFile::exists(dir.filePath("by-button.svg")));
    }
}

// Every state's colour reads on the plane, the bands and the nodes at 4.5:1
// or more, and the focus mark at 3:1, in both palettes.
TEST(Pictures, StatesAndTheFocusMarkHaveReadableContrastInBothPalettes) {
    test_app();
    for (const gui::Palette* palette : {&gui::ThemeManager::DARK, &gui::ThemeManager::LIGHT}) {
        SCOPED_TRACE(palette->bg);
        for (const QColor& fill :
             {gui::pictures::plane_fill(*palette), gui::pictures::band_fill(*palette),
              gui::pictures::node_fill(*palette)}) {
            for (const Tone tone :
                 {Tone::Good, Tone::Caution, Tone::Bad, Tone::Unknown, Tone::Plain}) {
                EXPECT_GE(
                    quorvane::testing::contrast(gui::pictures::tone_colour(tone, *palette), fill),
                    4.5)
                    << static_cast<int>(tone) << " on " << fill.name().toStdString();
            }
            EXPECT_GE(quorvane::testing::contrast(gui::qcolor(palette->fg), fill), 3.0);
        }
    }
}

// The tools view shows a report's picture beneath it and hides it for a
// report without one; zone health's address nodes open onto what their
// server answered, and its table rows about a server list those answers.
TEST(Pictures, TheToolsViewShowsThePictureAndTheServersAnswers) {
    test_app();
    FakeCommands app;
    gui::AdvancedToolsView view(nullptr, app);
    view.resize(900, 700);
    view.show();
    EXPECT_TRUE(view.picture->isHidden());

    gui::GradedReport chain{{"=== DNSSEC Validation for example.test ==="},
                            {},
                            "dnssec-chain",
                            "example.test",
                            true,
                            {}};
    chain.state = bogus_chain();
    view.show_picture(chain);
    EXPECT_FALSE(view.picture->isHidden());
    EXPECT_EQ(view.picture->title->text(), "Chain of trust");
    EXPECT_EQ(gui::pictures::picture_file_stem(chain), "example.test-chain-of-trust");
    // The broken link is scrolled into view once the area has its size.
    QApplication::processEvents();
    QScrollArea* area = view.picture->area;
    const QRect visible(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value(),
                        area->viewport()->width(), area->viewport()->height());
    const auto& shown = view.picture->view->picture();
    ASSERT_GT(shown.size.height(), visible.height()); // it does not fit: it had to scroll
    EXPECT_TRUE(visible.contains(
        shown.nodes[static_cast<std::size_t>(node_titled(shown, "KSK 300"))].rect.toAlignedRect()));

    // A theme change repaints the picture at once, in the new palette.
    const auto corner = [&] { return view.picture->view->grab().toImage().pixelColor(1, 1); };
    EXPECT_EQ(corner(), gui::qcolor(gui::ThemeManager::DARK.bg));
    app.current = &gui::ThemeManager::LIGHT;
    view.apply_palette(gui::ThemeManager::LIGHT);
    EXPECT_EQ(corner(), gui::qcolor(gui::ThemeManager::LIGHT.bg));
    app.current = &gui::ThemeManager::DARK;
    view.apply_palette(gui::ThemeManager::DARK);

    view.show_picture(gui::GradedReport{{"=== DMARC ==="}, {}, "dmarc", "example.test", true, {}});
    EXPECT_TRUE(view.picture->isHidden());
    // Nor is there a picture of a walk that reached no zone.
    gui::GradedReport nowhere = chain;
    nowhere.state = dns::dnssec::ChainResult{};
    view.show_picture(nowhere);
    EXPECT_TRUE(view.picture->isHidden());

    // Zone health: evidence of two servers, the second refusing.
    dns::health::Evidence evidence;
    evidence.domain = "z.test";
    evidence.servers = {{"ns1.z.test", "127.0.0.15", 0}, {"ns2.z.test", "127.0.0.16", 0}};
    evidence.probes.resize(2);
    for (auto& probes : evidence.probes) {
        probes.udp.status = dns::ProbeReply::Status::Reply;
        probes.udp.header.rcode = "NOERROR";
        probes.udp.header.authoritative = true;
        probes.udp.answer = {{"z.test.", "SOA", {"ns1.z.test. h.z.test. 1 7200 900 1209600 3600"}}};
    }
    evidence.probes[1].udp.header.rcode = "REFUSED";
    evidence.probes[1].udp.header.authoritative = false;
    evidence.probes[1].udp.answer.clear();
    evidence.probes[1].plain.status = dns::ProbeReply::Status::Timeout;
    gui::GradedReport health{
        {"=== Zone Health for z.test ===",
         "authoritative: FAIL \u2014 ns2.z.test (127.0.0.16) answered REFUSED",
         "glue: PASS \u2014 every name has glue"},
        {},
        "health",
        "z.test",
        true,
        {{"authoritative", catalogue::Grade::Fail, "ns2.z.test (127.0.0.16) answered REFUSED",
          "ns2.z.test", "127.0.0.16", 1},
         {"glue", catalogue::Grade::Pass, "every name has glue", "", "", 2}}};
    health.state = dns::health::HealthPicture{evidence, delegation()};

    const auto findings = gui::pictures::with_server_answers(health);
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_TRUE(findings[1].details.empty()); // about no server: as it was
    ASSERT_GE(findings[0].details.size(), 3u);
    EXPECT_EQ(findings[0].details[0], health.lines[1]);
    EXPECT_EQ(findings[0].details[1], "What ns2.z.test (127.0.0.16) answered:");
    EXPECT_EQ(findings[0].details[2], "z.test. SOA over UDP, EDNS: reply, REFUSED");
    EXPECT_EQ(findings[0].details[3], "z.test. SOA over UDP, no EDNS: no answer in time");
    view.write_table(health.lines, findings);
    // The row opens onto them, then the server it concerns.
    EXPECT_EQ(view.report_table->table()->rowCount(view.report_table->table()->index(0, 0)),
              static_cast<int>(findings[0].details.size()) + 1);

    view.show_picture(health);
    ASSERT_FALSE(view.picture->isHidden());
    PictureView* picture = view.picture->view;
    const int address = node_titled(picture->picture(), "127.0.0.16");
    ASSERT_GE(address, 0);
    picture->setFocus();
    picture->set_focused(address);
    QTest::keyClick(picture, Qt::Key_Return);
    const auto dialogs = view.findChildren<gui::pictures::EvidenceDialog*>();
    ASSERT_EQ(dialogs.size(), 1);
    gui::pictures::EvidenceDialog* dialog = dialogs.front();
    EXPECT_EQ(dialog->windowTitle(), "What ns2.z.test (127.0.0.16) answered");
    QTreeWidgetItem* first = dialog->table->topLevelItem(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(0), "z.test. SOA");
    EXPECT_EQ(first->text(2), "reply");
    EXPECT_EQ(first->text(3), "REFUSED");
    EXPECT_EQ(dialog->table->topLevelItem(1)->text(2), "no answer in time");
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(quorvane::testing::wait_until(
        [&] { return view.findChildren<gui::pictures::EvidenceDialog*>().isEmpty(); }));
}

} // namespace
