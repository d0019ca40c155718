#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("岚舟 · Lumenkite"));
    window.resize(980, 780);
    window.show();
    return QApplication::exec();
}
