// How the dialogs look: every text fits its control and no two texts meet,
// on every tab; and, on a real X server, a screenshot of each tab and of the
// about box in the build folder (dialog-screens/) for a person to look at.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "saver/settings/config_dialog.h"
#include "tests/settings/settings_fixture.h"
#include "support/private_x.h"

namespace {

// The controls that show text, with the rectangle their text needs.
struct TextControl {
    QWidget* w;
    QString text;
};

std::vector<TextControl> VisibleTexts(QWidget* top) {
    std::vector<TextControl> out;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != top) continue;
        if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty()) out.push_back({w, l->text()});
        else if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty())
            out.push_back({w, b->text()});
        else if (auto* c = qobject_cast<QComboBox*>(w)) out.push_back({w, c->currentText()});
    }
    return out;
}

// Where a control puts ink: a label (transparent) only where its text is
// drawn, any other control all over.
QRect InkRect(QWidget* top, const TextControl& t) {
    QRect r(t.w->mapTo(top, QPoint(0, 0)), t.w->size());
    auto* l = qobject_cast<QLabel*>(t.w);
    if (l && !l->wordWrap() && !l->autoFillBackground()) {
        QFontMetrics fm(l->font());
        r.setSize(QSize(std::min(r.width(), fm.horizontalAdvance(l->text())), std::min(r.height(), fm.height())));
    }
    return r;
}

// Checks that each text fits and that no two of them overlap.
void ExpectTidy(QWidget* top, const std::string& where) {
    std::vector<TextControl> texts = VisibleTexts(top);
    ASSERT_FALSE(texts.empty());
    for (const TextControl& t : texts) {
        QFontMetrics fm(t.w->font());
        QRect g = t.w->geometry();
        std::string what = where + " '" + t.text.toStdString() + "'";
        int need;
        if (auto* l = qobject_cast<QLabel*>(t.w)) {
            if (l->wordWrap()) {
                EXPECT_LE(l->heightForWidth(g.width()), g.height()) << what;
                continue;
            }
            need = fm.horizontalAdvance(l->text());
            EXPECT_LE(fm.height(), g.height()) << what;
        } else if (qobject_cast<QComboBox*>(t.w)) {
            need = t.w->sizeHint().width();  // the longest item with the arrow
        } else if (qobject_cast<QPushButton*>(t.w)) {
            need = fm.horizontalAdvance(t.text) + 4;
        } else {
            need = t.w->sizeHint().width();
        }
        EXPECT_LE(need, g.width()) << what;
        EXPECT_TRUE(top->rect().contains(t.w->mapTo(top, QPoint(0, 0)))) << what;
    }
    for (size_t i = 0; i < texts.size(); i++)
        for (size_t j = i + 1; j < texts.size(); j++) {
            QRect a = InkRect(top, texts[i]), b = InkRect(top, texts[j]);
            EXPECT_FALSE(a.intersects(b)) << where << " '" << texts[i].text.toStdString() << "' meets '"
                                          << texts[j].text.toStdString() << "'";
        }
}

class DialogScreens : public SettingsFixture {};

TEST_F(DialogScreens, EveryTabIsTidy) {
    // Long choices selected, so that the widest texts are the ones shown.
    put("[SYSTEM]\nDISPLAY_ORDER=1\nSCROLL_SPEED=150\nCHANGE_TIME=60\nMAX_SEARCH_FILE_NUM=2147483647\n"
        "DISPLAY_SIZE=4\nDRAW_PICTURE_SIZE=4\nPRINT_FILENAME=1\nSOUND_MEDIA=1\nMIXER_SETTING=1\n");
    std::unique_ptr<QDialog> dialog(CreateConfigureDialog(nullptr));
    dialog->show();
    QTest::qWait(50);  // controls that adjust themselves after showing have done so
    auto* tabs = dialog->findChild<QTabWidget*>("TABS");
    for (int t = 0; t < tabs->count(); t++) {
        tabs->setCurrentIndex(t);
        QTest::qWait(10);
        ExpectTidy(dialog.get(), "tab " + std::to_string(t));
    }
    std::unique_ptr<QDialog> about(CreateAboutDialog(nullptr));
    about->show();
    ExpectTidy(about.get(), "about box");
}

// Runs in a child process on the X server the test script started.
TEST_F(DialogScreens, WriteScreenshots) {
    const char* out = getenv("DIALOG_SCREENS_DIR");
    if (!out) GTEST_SKIP() << "runs as the child of OnTheXServer";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    put("[SYSTEM]\nBITMAP_PATH=/home/user/ピクチャ/旅行\nSOUND_PATH=/home/user/ミュージック\nSOUND_MEDIA=1\n");
    QDir().mkpath(QString::fromUtf8(out));

    // The widgets render themselves: other tests' windows on the same
    // server may cover ours, so the screen's pixels are not used.
    auto shoot = [&](QWidget* w, const QString& name) {
        QTest::qWait(100);
        ExpectTidy(w, name.toStdString());
        QPixmap shot = w->grab();
        ASSERT_FALSE(shot.isNull());
        EXPECT_EQ(shot.size(), w->size() * shot.devicePixelRatio());
        ASSERT_TRUE(shot.save(QString::fromUtf8(out) + "/" + name + ".png"));
    };
    std::unique_ptr<QDialog> dialog(CreateConfigureDialog(nullptr));
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    auto* tabs = dialog->findChild<QTabWidget*>("TABS");
    for (int t = 0; t < tabs->count(); t++) {
        tabs->setCurrentIndex(t);
        shoot(dialog.get(), QStringLiteral("settings-tab%1").arg(t));
    }
    std::unique_ptr<QDialog> about(CreateAboutDialog(dialog.get()));
    about->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about.get()));
    shoot(about.get(), QStringLiteral("about"));
    about->hide();

    // The folder browser, Qt's own dialog in its Japanese texts.
    tabs->setCurrentIndex(2);
    bool shot = false;
    QTimer::singleShot(300, [&] {
        auto* browser = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (browser) {
            QPixmap pixels = browser->grab();
            shot = !pixels.isNull() && pixels.save(QString::fromUtf8(out) + "/folder-browser.png");
            browser->reject();
        }
    });
    dialog->findChild<QPushButton*>("BITMAP_BROWSE")->click();
    EXPECT_TRUE(shot);
}

TEST(DialogOnX, Screenshots) {
    if (!getenv("TEST_X_DISPLAY")) GTEST_SKIP() << "no X server (TEST_X_DISPLAY)";
    testx::PrivateXServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    const char* display = x.display().c_str();
    std::string dir = std::string(BUILD_DIR) + "/dialog-screens";
    QDir(QString::fromStdString(dir)).removeRecursively();
    pid_t pid = fork();
    if (pid == 0) {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("DISPLAY", display, 1);
        setenv("DIALOG_SCREENS_DIR", dir.c_str(), 1);
        execl("/proc/self/exe", "test_dialog", "--gtest_filter=DialogScreens.WriteScreenshots", (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    for (int i = 0; i < 600 && waitpid(pid, &status, WNOHANG) == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the screenshot child did not finish";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (const char* name : {"settings-tab0", "settings-tab1", "settings-tab2", "settings-tab3", "settings-tab4",
                             "about", "folder-browser"}) {
        QImage img(QString::fromStdString(dir + "/" + name + ".png"));
        ASSERT_FALSE(img.isNull()) << name;
        // Something is drawn: many colours, not a blank window.
        QSet<QRgb> colours;
        for (int y = 0; y < img.height(); y += 2)
            for (int x = 0; x < img.width(); x += 2) colours.insert(img.pixel(x, y));
        EXPECT_GT(colours.size(), 20) << name;
    }
}

}  // namespace
