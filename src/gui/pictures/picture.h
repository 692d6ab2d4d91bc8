#pragma once
// A picture of a report: bands, nodes and links laid out on a plane, each
// with a state in words and the reason for it. The three pictures (the
// chain of trust, the SPF include tree, the delegation) are made from the
// engine's typed results by pictures/layouts.h; one painter draws any of
// them on screen, into a PNG or an SVG file, in the palette given; one
// description reads any of them to a screen reader.
//
// User-interface thread only (fonts and painters).

#include <QPainter>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <vector>

#include "gui/palette.h"

namespace quorvane::gui::pictures {

// How a state is coloured: secure or pass, insecure or warn, bogus or fail,
// indeterminate or error, and plain.
enum class Tone { Good, Caution, Bad, Unknown, Plain };

struct Node {
    QRectF rect;
    QString title;  // "KSK 12345", "include:_spf.example.test"
    QString detail; // "algorithm 13, 256 bits, flags 257"
    Tone tone = Tone::Plain;
    QString state;           // "secure", "permerror", "FAIL"
    QString reason;          // a sentence
    bool emphasised = false; // where the chain breaks, where the walk errs
    int band = -1;           // index in Picture::bands, or none
    int server = -1;         // the delegation: index in the evidence's servers
};

struct Link {
    int from = 0; // indices in Picture::nodes
    int to = 0;
    Tone tone = Tone::Plain;
    QString label; // "signs", "digest", "include"
    QString state;
    QString reason;
    bool dashed = false;
    // Drawn as a tree's elbow: down from the left of from, across to to.
    bool elbow = false;
};

struct Band {
    QRectF rect;
    QString title; // the zone
    Tone tone = Tone::Plain;
    QString state;
    QString reason;
};

struct Picture {
    QString kind;    // "Chain of trust", "SPF include tree", "Delegation"
    QString title;   // "Chain of trust for example.test.: bogus"
    QString summary; // the verdict's reason, or the lookup count
    QSizeF size;     // the plane, margins included
    std::vector<Band> bands;
    std::vector<Node> nodes;
    std::vector<Link> links;
};

// The colour of a tone in a palette: the grade colours (each 4.5:1 or more
// against the palette's background), the palette's text for Plain.
QColor tone_colour(Tone tone, const Palette& palette);
// The fills the painter puts text on: the plane, a band, a node.
QColor plane_fill(const Palette& palette);
QColor band_fill(const Palette& palette);
QColor node_fill(const Palette& palette);

// The fonts the layouts measure with and the painter draws in.
QFont title_font();
QFont detail_font();

// Draws the picture with its top left at the painter's origin; focused is
// the node drawn with a focus mark (none: -1).
void paint(QPainter& painter, const Picture& picture, const Palette& palette, int focused = -1);

// The node's line as a reader hears it: "KSK 12345, secure: the DS set at
// test. names it".
QString node_text(const Picture& picture, int node);
// Its links, in and out: "signs ZSK 23456, secure: ...".
QStringList link_texts(const Picture& picture, int node);
// The whole picture in words: its title and summary, then band by band
// each node with its state and reason, then each link.
QString description(const Picture& picture);

// Writes the picture to a file: PNG at its size (times scale), or SVG.
// False when the file could not be written.
bool save_png(const Picture& picture, const Palette& palette, const QString& path,
              double scale = 1.0);
bool save_svg(const Picture& picture, const Palette& palette, const QString& path);

} // namespace quorvane::gui::pictures
