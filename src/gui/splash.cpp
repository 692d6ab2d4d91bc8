#include "gui/splash.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "gui/widget_style.h"

namespace quorvane::gui {

QPoint splash_origin(QSize screen) {
    // Floor division, also for a screen smaller than the splash.
    auto floor_half = [](int n) { return n >= 0 ? n / 2 : -((-n + 1) / 2); };
    return {floor_half(screen.width() - SPLASH_SIZE.width()),
            floor_half(screen.height() - SPLASH_SIZE.height())};
}

QWidget* show_splash(QWidget* root) {
    auto* splash = new QWidget(root, Qt::SplashScreen | Qt::FramelessWindowHint |
                                         Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint);
    splash->setObjectName(QStringLiteral("splash"));
    splash->setFixedSize(SPLASH_SIZE);
    QScreen* screen = root != nullptr && root->screen() != nullptr
                          ? root->screen()
                          : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        splash->move(splash_origin(screen->geometry().size()));
    }

    auto* name = new QLabel(QStringLiteral("Quorvane Analysis Tool"), splash);
    name->setFont(ui_font(20, true));
    name->setContentsMargins(20, 20, 20, 20);
    auto* caption = new QLabel(QStringLiteral("DNS analysis for one domain at a time"), splash);
    caption->setFont(ui_font(11));
    caption->setStyleSheet(QStringLiteral("QLabel { color: #4d4d4d; }"));
    auto* second = new QLabel(QStringLiteral("Starting up\u2026"), splash);
    second->setFont(ui_font(10));
    second->setStyleSheet(QStringLiteral("QLabel { color: #5c5c5c; }"));

    auto* layout = new QVBoxLayout(splash);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(name, 0, Qt::AlignHCenter);
    layout->addWidget(caption, 0, Qt::AlignHCenter);
    layout->addSpacing(10);
    layout->addWidget(second, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    splash->show();
    return splash;
}

} // namespace quorvane::gui
