// The about box: its texts, the two links and how they open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <memory>

#include "saver/settings/config_dialog.h"
#include "tests/dialog/dialog_fixture.h"

namespace {

// Decodes UTF-8 literals, so that Japanese captions compare correctly with the QString texts of
// the widgets.
QString U(const char* s) { return QString::fromUtf8(s); }

// Checks the texts, then clicks each link with the desktop's URL handlers redirected, so that no
// mail program or browser starts. OK and Escape are told apart by the results 1 and 2.
TEST(AboutDialog, TextsAndLinks) {
    std::unique_ptr<QDialog> about(CreateAboutDialog(nullptr));
    about->show();
    EXPECT_EQ(about->windowTitle(), U("バージョン情報(Orrelune)"));
    bool titleFound = false;
    // Any label may carry the version line, so the test does not depend on the label's name or
    // position.
    for (QLabel* l : about->findChildren<QLabel*>()) titleFound |= l->text() == U("Orrelune  Ver 1.22");
    EXPECT_TRUE(titleFound);

    struct Case {
        const char* name;
        QString text;
        QString target;
    } cases[] = {
        {"EMAIL_LINK", U("EMail : ") + U(kAboutEmail), U("mailto:") + U(kAboutEmail)},
        {"HOMEPAGE_LINK", U("URL  : ") + U(kAboutHomepage), U(kAboutHomepage)},
    };
    // The desktop's handlers replaced by a sink that records the address
    // (QTextBrowser::setSource takes the URL as a slot).
    QTextBrowser sink;
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &sink, "setSource");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &sink, "setSource");
    for (const Case& c : cases) {
        auto* link = about->findChild<QLabel*>(c.name);
        ASSERT_NE(link, nullptr) << c.name;
        EXPECT_EQ(link->text(), c.text);
        EXPECT_TRUE(link->font().underline());
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_TRUE(U(kAboutEmail).endsWith(U("example.org")));
        EXPECT_TRUE(U(kAboutHomepage).contains(U("example.org")));

        // Drawn in blue on the button face.
        QImage img = link->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Blue counts clear text pixels. Other counts pixels that are neither the face colour nor
        // led by blue; smoothed edges such as (100, 100, 220) fall in neither count.
        int blue = 0, other = 0;
        QColor face = link->palette().color(QPalette::Button);
        for (int y = 0; y < img.height(); y++)
            for (int x = 0; x < img.width(); x++) {
                QColor px = img.pixelColor(x, y);
                if (px.blue() > 200 && px.red() < 80 && px.green() < 80) blue++;
                else if (px != face && !(px.blue() >= px.red() && px.blue() >= px.green())) other++;
            }
        EXPECT_GT(blue, 30) << c.name;
        EXPECT_EQ(other, 0) << c.name;
        // The bottom right corner lies outside the text and shows the plain background.
        EXPECT_EQ(img.pixelColor(img.width() - 1, img.height() - 1), face);

        QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(5, link->height() / 2));
        EXPECT_EQ(sink.source(), QUrl(c.target)) << c.name;
        // Emptied so that the second link cannot pass on the address left by the first.
        sink.setSource(QUrl());
    }
    // Handlers are registered for the whole process, while sink lives only as long as this test.
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));

    about->findChild<QPushButton*>("OK")->click();
    EXPECT_EQ(about->result(), 1);
    std::unique_ptr<QDialog> again(CreateAboutDialog(nullptr));
    again->show();
    QTest::keyClick(again.get(), Qt::Key_Escape);
    EXPECT_EQ(again->result(), 2);
}

using HelpTest = DialogFixture;

TEST_F(HelpTest, HelpOpensTheAboutBoxModally) {
    open();
    QString seenTitle;
    // Queued before the click, because the click does not return while the modal box is open. The
    // callback runs inside the box's event loop and closes it with OK.
    QTimer::singleShot(0, [&] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_NE(w, nullptr);
        seenTitle = w->windowTitle();
        w->findChild<QPushButton*>("OK")->click();
    });
    click("HELP");
    EXPECT_EQ(seenTitle, U("バージョン情報(Orrelune)"));
    // Closing the about box must not close the settings dialog beneath it.
    EXPECT_EQ(dialog_->result(), 0);
}

}  // namespace
