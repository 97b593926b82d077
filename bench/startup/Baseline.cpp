// The yardstick for the start-up and fill measurements: the least a Qt Widgets program needs to show
// the same kinds of widgets as the main window, in a window of the same size and place, with the
// same captions and font. With a file of lines as its argument, its first button appends those lines
// one at a time to a bare QListWidget with uniform item sizes.
#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);

    QStringList lines;
    if (argc > 1) {
        QFile file(QString::fromLocal8Bit(argv[1]));
        if (!file.open(QIODevice::ReadOnly)) return 1;
        lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("Form1"));
    // The faces the program's font resolves to, in the same order, so both render with the same one.
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans Condensed"),
                      QStringLiteral("Liberation Sans")});
    font.setPixelSize(11);
    window.setFont(font);
    window.setGeometry(279, 0, 290, 333);

    auto label = [&](const QString& text, int x) {
        auto* l = new QLabel(text, &window);
        l->move(x, 8);
        l->adjustSize();
    };
    label(QStringLiteral("Режим"), 8);
    label(QStringLiteral("Разрешение х битность"), 64);
    label(QStringLiteral("Развертка"), 200);
    for (QRect r : {QRect(0, 0, 281, 25), QRect(0, 240, 281, 65)}) {
        auto* bevel = new QFrame(&window);
        bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
        bevel->setGeometry(r);
    }
    auto* list = new QListWidget(&window);
    list->setUniformItemSizes(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setGeometry(0, 24, 281, 217);
    auto* fill = new QPushButton(QStringLiteral("Поддерживаемые режимы"), &window);
    fill->setGeometry(8, 248, 265, 25);
    auto* set = new QPushButton(QStringLiteral("Установить режим"), &window);
    set->setGeometry(8, 272, 265, 25);

    QObject::connect(fill, &QPushButton::clicked, list, [&] {
        for (const QString& line : lines) list->addItem(line);
    });

    window.show();
    return app.exec();
}
