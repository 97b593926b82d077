#include "vcl/qt/ApplicationIcon.h"

#include <QFile>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <vector>

#include "vcl/Resources.h"
#include "vcl/qt/QtGlue.h"

namespace vcl {

// Handing the XPM to QImage as the array of its quoted strings decodes it with QImage's own XPM
// reader: going through QImageReader (QIcon from a file name, QImage::loadFromData) first loads every
// image-format plugin, which costs about a tenth of the program's start-up.
QIcon applicationIcon() {
    QFile Resource(QStringLiteral(":/") + QLatin1String(MainIconResource));
    if (!Resource.open(QIODevice::ReadOnly)) return {};
    const QByteArray Text = Resource.readAll();
    std::vector<QByteArray> Rows;
    for (qsizetype Open = Text.indexOf('"'); Open >= 0; Open = Text.indexOf('"', Open + 1)) {
        const qsizetype Close = Text.indexOf('"', Open + 1);
        if (Close < 0) return {};
        Rows.push_back(Text.mid(Open + 1, Close - Open - 1));
        Open = Close;
    }
    if (Rows.empty()) return {};
    std::vector<const char*> Lines;
    for (const QByteArray& Row : Rows) Lines.push_back(Row.constData());
    // QImage reads as many rows as the XPM's header says: a header that promises more than the
    // resource holds must not make it read past the array.
    const QList<QByteArray> Header = Rows.front().simplified().split(' ');
    if (Header.size() < 4) return {};
    bool HeightOk = false, ColoursOk = false;
    const long long Needed = 1LL + Header[1].toLongLong(&HeightOk) + Header[2].toLongLong(&ColoursOk);
    if (!HeightOk || !ColoursOk || Needed > static_cast<long long>(Lines.size())) return {};
    const QImage Picture(Lines.data());
    if (Picture.isNull()) return {};
    return QIcon(QPixmap::fromImage(Picture));
}

}  // namespace vcl
