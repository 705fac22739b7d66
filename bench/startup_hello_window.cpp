// The floor of the start-up benchmark: the smallest Qt Widgets program, a window of the same size
// as the till's, linked against Qt Widgets alone. startup_bench starts it beside the till; a
// start-up routine of this file reports its first paint and its idle memory the same way.

#include "startup_child.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    corvane::bench::watchFirstPaint();
    QLabel window(QStringLiteral("Hello, world"));
    window.setAlignment(Qt::AlignCenter);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        window.resize(screen->availableGeometry().size());
    }
    window.setWindowState(Qt::WindowMaximized);
    window.show();
    return app.exec();
}
