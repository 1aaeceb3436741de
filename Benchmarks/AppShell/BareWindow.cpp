// The floor of the start-up benchmark: a bare QMainWindow of the studio's size, shown at once.

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("BareWindow"));
    QMainWindow window;
    window.resize(1390, 960);
    window.show();
    return QApplication::exec();
}
