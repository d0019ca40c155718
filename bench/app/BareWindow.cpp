// The baseline of the start-up and memory figures: a bare Qt Widgets window
// with one button, built with the same first-frame probe as the application
// (FirstFrameProbe.cpp).
#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QPushButton(QStringLiteral("按钮")));
    window.resize(980, 780);
    window.show();
    return QApplication::exec();
}
