// The floor of the desktop measures: a bare Qt program with one
// notification icon and nothing else, measured in the same run as tavelo.
#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QPixmap picture(32, 32);
    picture.fill(QColor(0x80, 0x80, 0x80));
    QSystemTrayIcon icon{QIcon(picture)};
    icon.show();
    return app.exec();
}
