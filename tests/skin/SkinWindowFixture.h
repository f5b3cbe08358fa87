#pragma once
// A small skin document and picture written to a temporary folder, loaded the way the program
// loads its built-in skin, for the tests of the skinned windows.
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "ZBSkinLoader.h"

namespace skinwin_test {

// Picture 1 (64 x 64), cells by colour:
//   (0,0,10,10) red: TopLeft        (10,0,10,10) green ramp 10, 30, ... 190 by column: Top
//   (20,0,10,10) blue: Middle        (40,0,20,10) white with a transparent left quarter
//   (0,20,8,8) yellow: Normal   (10,20,8,8) cyan: Hover   (20,20,8,8) magenta: Down   (30,20,8,8) grey: Disable
//   (0,40,10,10) white, (10,40,10,10) silver: arrows   (20,40,10,10) orange: thumb middle
//   (30,40,10,10) purple: slider thumb   (40,40,6,6) teal: spot   (0,50,40,10) dark olive: 10-pixel bar
inline QImage Atlas()
{
    QImage img(64, 64, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.fillRect(0, 0, 10, 10, QColor(255, 0, 0));
    for (int i = 0; i < 10; ++i)
        p.fillRect(10 + i, 0, 1, 10, QColor(0, 10 + 20 * i, 0));
    p.fillRect(20, 0, 10, 10, QColor(0, 0, 255));
    p.fillRect(40, 0, 20, 10, QColor(255, 255, 255));
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(40, 0, 5, 10, Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.fillRect(0, 20, 8, 8, QColor(255, 255, 0));
    p.fillRect(10, 20, 8, 8, QColor(0, 255, 255));
    p.fillRect(20, 20, 8, 8, QColor(255, 0, 255));
    p.fillRect(30, 20, 8, 8, QColor(128, 128, 128));
    p.fillRect(0, 40, 10, 10, QColor(255, 255, 255));
    p.fillRect(10, 40, 10, 10, QColor(192, 192, 192));
    p.fillRect(20, 40, 10, 10, QColor(255, 128, 0));
    p.fillRect(30, 40, 10, 10, QColor(128, 0, 128));
    p.fillRect(40, 40, 6, 6, QColor(0, 128, 128));
    p.fillRect(0, 50, 40, 10, QColor(85, 107, 47));
    return img;
}

inline QString PublicSection()
{
    return QStringLiteral(R"(<Public>
  <Images><Image Name="atlas" ResId="1"/><Image Name="bar10" ResId="1" Rect="0,50,40,10"/>
    <Image Name="button_pic" ResId="1" Rect="40,0,20,10"/></Images>
  <Colors><Color Name="back" Value="34,34,34"/><Color Name="accent" Value="0,161,233"/></Colors>
  <Fonts><Font Name="f" Face="DejaVu Sans" Size="12"/></Fonts>
  <Strings><String Name="str_msg_ok" Value="OK"/><String Name="str_msg_cancel" Value="Cancel"/>
    <String Name="str_msg_yes" Value="YES"/><String Name="str_msg_no" Value="NO"/></Strings>
</Public>)");
}

class SkinFixture {
public:
    // Writes <ZBSkin> with the public section and `windowSkins` as document 1 and loads it.
    bool Load(const QString& windowSkins, bool withPublic = true, const QString& root = QStringLiteral("ZBSkin"))
    {
        if (!m_dir.isValid())
            return false;
        QFile xml(m_dir.filePath(QStringLiteral("1.xml")));
        if (!xml.open(QIODevice::WriteOnly))
            return false;
        const QString text = QStringLiteral("<%1>").arg(root) + (withPublic ? PublicSection() : QString()) +
                             windowSkins + QStringLiteral("</%1>").arg(root);
        xml.write(text.toUtf8());
        xml.close();
        if (!Atlas().save(m_dir.filePath(QStringLiteral("1.png")), "PNG"))
            return false;
        return loader.Load(m_dir.path(), 1);
    }

    ZBSkinLoader loader;

private:
    QTemporaryDir m_dir;
};

}  // namespace skinwin_test
