// The settings dialog: five tabs over one template, filled from VIEWINFO,
// checked and saved on OK.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTabWidget>
#include <QTranslator>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "saver/core/viewinfo.h"
#include "saver/core/core.h"
#include "saver/effects/effects.h"
#include "saver/settings/settings.h"
#include "saver/settings/config_dialog.h"
#include "saver/settings/dialog_units.h"

namespace {

// Runs the settings dialog over the shared VIEWINFO record. Opening builds the controls, loads the
// settings file into the record and fills the controls from it, noting what each one showed. OK
// copies changed controls back, checks the result and writes the file; a failed check keeps the
// dialog open on the tab concerned. Reset deletes the file, loads and saves again and refills the
// same controls. The music medium, the mixer choice and a browsed folder go into the record at
// once, while other edits wait for OK.
const char kTitle[] = "Orreluneの設定";
const char kVersionText[] = "Orrelune  Ver 1.22";

// Stored values by list position: the item texts in FillControls must stay in this order. Item 0
// (低速) stores 200 and item 4 (高速) stores 10, so a smaller number is a faster setting.
const int kScrollSpeeds[] = {200, 150, 100, 50, 10};
// Parallel to the texts of the change time list: item 5, "１０秒", stores 10.
const int kChangeTimes[] = {1, 2, 3, 4, 5, 10, 20, 30, 40, 50, 60};
// FillControls makes the list items from this table, so entries added here appear by themselves.
// 2147483647, the largest int, is shown as 無制限.
const int kMaxSearch[] = {100,  200,  300,  400,  500,  600,  700,  800,  900,       1000,
                          1500, 2000, 2500, 3000, 3500, 4000, 4500, 5000, 2147483647};
// Position i names the format whose flag is bPictureExt[i], so the order must follow that array.
// The sound formats below relate to bSoundExt in the same way.
const char* const kPictureFormats[PICTURE_EXT_COUNT] = {"BMP", "DIB", "JPG", "GIF", "PNG", "WEBP", "HEIC", "AVIF"};
const char* const kSoundFormats[SOUND_EXT_COUNT] = {"WAVE", "MID", "MP3", "WMA"};

// The values are both page numbers of the tab widget and indexes into tabControls_, so they must
// follow the order in which BuildTemplate adds the pages.
enum Tab { kTabSystem, kTabEffect, kTabPicture, kTabSound, kTabMixer, kTabCount };

QString U(const char* s) { return QString::fromUtf8(s); }

// A field's text as a path of at most 260 bytes, cut at a whole character.
void FieldToPath(const QLineEdit* edit, char* szPath) {
    QByteArray bytes = edit->text().toUtf8();
    int n = (int)bytes.size();
    // The field limits characters, not bytes, so its UTF-8 text can be longer than the limit. With
    // 87 three-byte characters (261 bytes), n starts at 260, where a continuation byte stands;
    // stepping back to 258, the lead byte of the last character, keeps 86 whole ones.
    if (n > MAX_PATH) {
        n = MAX_PATH;
        while (n > 0 && ((unsigned char)bytes[n] & 0xC0) == 0x80) --n;
    }
    memcpy(szPath, bytes.constData(), (size_t)n);
    // The terminator may land at index 260, so the buffer needs MAX_PATH + 1 bytes.
    szPath[n] = '\0';
}

// What a control showed when it was filled, so that OK can tell a control
// the user changed from one left alone: a control left alone keeps the
// value loaded for it, even where the control cannot show that value
// exactly (a slider's steps, a list without that item, a flag of 2).
const char kFilled[] = "filled";
// The value is stored as a property on the widget itself; the Changed overloads compare it with
// the present state, so both sides must use the same type.
void MarkFilled(QWidget* w, const QVariant& shown) { w->setProperty(kFilled, shown); }
// A list the user picked an item from counts as changed even when the item
// is the one it showed (a value without an item of its own shows the nearest).
bool Changed(const QComboBox* c) {
    return c->property("picked").toBool() || c->property(kFilled) != QVariant(c->currentIndex());
}
bool Changed(const QCheckBox* c) { return c->property(kFilled) != QVariant(c->isChecked()); }
bool Changed(const QSlider* s) { return s->property(kFilled) != QVariant(s->value()); }
bool Changed(const QLineEdit* e) { return e->property(kFilled) != QVariant(e->text()); }

// Index of value in a table, or -1.
template <size_t N>
int IndexOf(const int (&table)[N], int value) {
    for (size_t i = 0; i < N; i++)
        if (table[i] == value) return (int)i;
    return -1;
}

}  // namespace

// Message boxes of the settings dialog: MB_OK, MB_OKCANCEL or MB_YESNO with
// a question icon; the result as IDOK, IDCANCEL, IDYES or IDNO.
static int ShowSettingsMessage(QWidget* parent, const char* szText, const char* szTitle, UINT uType) {
    QMessageBox box(parent);
    // The low four bits of uType select the buttons and the next four the icon. Anything but
    // MB_ICONEXCLAMATION gets the question icon.
    box.setIcon((uType & 0xF0) == MB_ICONEXCLAMATION ? QMessageBox::Warning : QMessageBox::Question);
    box.setWindowTitle(U(szTitle));
    // Callers write line breaks as CR LF; the label of the box gets plain LF.
    box.setText(U(szText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    QPushButton* first = nullptr;
    QPushButton* second = nullptr;
    if ((uType & 0xF) == MB_YESNO) {
        first = box.addButton(U("はい(&Y)"), QMessageBox::YesRole);
        second = box.addButton(U("いいえ(&N)"), QMessageBox::NoRole);
        // Escape or closing the box then counts as "No", so a question is never agreed to by
        // dismissing it.
        box.setEscapeButton(second);
    } else {
        first = box.addButton(U("OK"), QMessageBox::AcceptRole);
        if ((uType & 0xF) == MB_OKCANCEL) {
            second = box.addButton(U("キャンセル"), QMessageBox::RejectRole);
            box.setEscapeButton(second);
        } else {
            box.setEscapeButton(first);
        }
    }
    box.setDefaultButton(first);
    // The wait cursor of a running command is not shown over the question.
    bool waiting = QApplication::overrideCursor() != nullptr;
    // Takes one level off the cursor stack, and the wait cursor is pushed back after the box
    // closes. That keeps the stack level, so the caller's own restore still matches its set.
    if (waiting) QApplication::restoreOverrideCursor();
    box.exec();
    if (waiting) QApplication::setOverrideCursor(Qt::WaitCursor);
    bool yesNo = (uType & 0xF) == MB_YESNO;
    // Dismissing the box reports the escape button as clicked, so it falls through to IDNO or
    // IDCANCEL. With a single button the result is IDOK either way.
    if (box.clickedButton() == first) return yesNo ? IDYES : IDOK;
    if (second == nullptr) return IDOK;
    return yesNo ? IDNO : IDCANCEL;
}

// Returns 1 for a path that has no directory part or is just "/", otherwise 0. An empty path and a
// bare name without a slash therefore count as root as well, while "/photos" splits into directory
// "/" and name "photos" and gives 0.
int IsRootFolder(const char* szPath) {
    // Without blanks: ASCII spaces and full-width spaces (U+3000).
    char szCopy[PATH_BUF * 3];
    size_t n = 0;
    for (const char* p = szPath; *p && n < sizeof szCopy - 1;) {
        if (*p == ' ') {
            // Blanks are dropped wherever they stand, so "/ " is still recognised as the root.
            // Only the local copy changes; the caller's path keeps its blanks.
            p++;
        } else if ((unsigned char)p[0] == 0xE3 && (unsigned char)p[1] == 0x80 && (unsigned char)p[2] == 0x80) {
            p += 3;
        } else {
            szCopy[n++] = *p++;
        }
    }
    // The loop stops one byte short of the buffer, which leaves room for this terminator even when
    // the input is longer.
    szCopy[n] = '\0';
    char szDrive[PATH_BUF * 3] = "", szDir[PATH_BUF * 3] = "", szName[PATH_BUF * 3] = "", szExt[PATH_BUF * 3] = "";
    crt_splitpath(szCopy, szDrive, szDir, szName, szExt);
    if (szDir[0] == '\0') return 1;
    if (strcmp(szDir, "/") == 0 && szName[0] == '\0') return 1;
    return 0;
}

namespace {

// The controls of all tabs are children of the dialog itself, not of the tab pages, and ShowTab
// hides and shows them by group. The record from GetViewInfo holds the settings, and the "filled"
// marks on the controls decide which of its fields OK overwrites. The control pointers are set in
// BuildTemplate, so it must run before any other method that touches them.
class ConfigDialog : public QDialog {
public:
    explicit ConfigDialog(QWidget* parent);
    // Escape and the window's close button take the same path as the cancel button, including the
    // teardown.
    void reject() override { OnCancel(); }

private:
    // Template construction helpers: each adds one control to a tab (or to
    // every tab when tab < 0) at its rectangle in dialog units.
    QLabel* AddLabel(int tab, const char* text, int x, int y, int cx, int cy, bool wrap = false);
    QComboBox* AddCombo(int tab, const char* name, int x, int y, int cx, int cy);
    QCheckBox* AddCheck(int tab, const char* name, const char* text, int x, int y, int cx, int cy);
    QPushButton* AddButton(int tab, const char* name, const char* text, int x, int y, int cx, int cy);
    QListWidget* AddCheckList(int tab, const char* name, int x, int y, int cx, int cy,
                              DialogUnits::Fit fit = DialogUnits::Fixed);
    QSlider* AddSlider(int tab, const char* name, int max, int tick, int x, int y, int cx, int cy);
    void AddTabControl(int tab, QWidget* w);
    // The folder row of the picture and music tabs: label, field, "検索"
    // button and the subfolder check box.
    void AddFolderRow(int tab, const char* field, const char* browse, const char* lower, QLineEdit** edit,
                      QCheckBox** check);

    void BuildTemplate();
    void FillControls(bool bFirst);
    void ShowTab(int tab);
    void EnableSoundFormats();
    void EnableMixer();
    static void SetChecks(QListWidget* list, const int* flags, int count);
    static void AskForColumns(QListWidget* list);
    static void FitColumns(QListWidget* list);
    static int ReadChecks(QListWidget* list, int* flags, int count);

    void OnOk();
    void OnCancel();
    void OnReset();
    void OnBrowse(bool bPictures);
    void OnHelp();
    // Changing the page emits currentChanged, which runs ShowTab, so the controls follow.
    void StopOnTab(int tab) { tabs_->setCurrentIndex(tab); }
    void ShowSaveError();

    // Kept as a member because the Add helpers register rectangles with it and the constructor
    // places them later.
    std::unique_ptr<DialogUnits> du_;
    // One group for each tab, used for showing and hiding. The pointers do not own the widgets;
    // the dialog does, as their parent.
    std::vector<QWidget*> tabControls_[kTabCount];
    QTabWidget* tabs_ = nullptr;

    QComboBox *displayOrder_, *scrollSpeed_, *changeTime_, *drawPosition_, *maxSearch_, *displaySize_,
        *drawPictureSize_, *printFileName_, *poseSecond_, *soundMedia_, *soundOrder_, *mixerSetting_;
    QCheckBox *mouseMove_, *mouseClick_, *inputKeyboard_, *afterImage_, *randomEffect_, *searchLower_,
        *searchLowerSound_;
    QListWidget *effectList_, *pictureList_, *soundList_;
    QLabel* soundListLabel_;
    QLineEdit *bitmapPath_, *soundPath_;
    QSlider *volumeMaster_, *volumeWave_, *volumeMidi_;
    // Widgets of the mixer tab that EnableMixer switches together. They are also in tabControls_,
    // since visibility and enabling are separate.
    std::vector<QWidget*> mixerControls_;
};

ConfigDialog::ConfigDialog(QWidget* parent) : QDialog(parent) {
    setFont(DialogUnits::DialogFont());
    setWindowTitle(U(kTitle));
    setWindowIcon(QIcon(QStringLiteral(":/icons/100-32.png")));
    // Must follow setFont, because the unit size comes from the dialog font.
    du_ = std::make_unique<DialogUnits>(font());
    BuildTemplate();

    // Opening: a cleared record, the settings file, the controls, tab 0.
    LPVIEWINFO v = GetViewInfo();
    // Clears the shared record before loading, so that nothing from an earlier use mixes with the
    // settings about to be read.
    memset(v, 0, sizeof *v);
    v->hInstance = nullptr;
    LoadSettings();
    // The lists need their items before AskForColumns, which measures the item texts.
    FillControls(true);
    AskForColumns(effectList_);
    // Placing comes between the two column steps: AskForColumns sets a minimum width that placing
    // takes into account, and FitColumns divides the width that results.
    du_->place();
    setFixedSize(du_->size(326, 219));
    FitColumns(effectList_);
    // Called directly because selecting page 0 when it is already current emits no signal, which
    // would leave the controls of all the tabs visible on top of each other.
    ShowTab(kTabSystem);
    tabs_->setCurrentIndex(kTabSystem);
}

// A negative tab puts the control in no group, so ShowTab never hides it; the buttons at the right
// of the dialog rely on this.
void ConfigDialog::AddTabControl(int tab, QWidget* w) {
    if (tab >= 0) tabControls_[tab].push_back(w);
}

void ConfigDialog::AddFolderRow(int tab, const char* field, const char* browse, const char* lower,
                                QLineEdit** edit, QCheckBox** check) {
    AddLabel(tab, "フォルダ", 19, 102, 30, 11);
    auto* e = *edit = new QLineEdit(this);
    e->setObjectName(U(field));
    // Counts characters, so it is a first limit only; FieldToPath applies the limit in bytes.
    e->setMaxLength(MAX_PATH);
    du_->add(e, 50, 98, 178, 15, DialogUnits::Fixed);
    AddTabControl(tab, e);
    QPushButton* b = AddButton(tab, browse, "検索", 233, 98, 32, 16);
    // The picture and music tabs share this row, so the button remembers which of the two folders
    // it browses for.
    bool pictures = tab == kTabPicture;
    connect(b, &QPushButton::clicked, this, [this, pictures] { OnBrowse(pictures); });
    *check = AddCheck(tab, lower, "下位フォルダを検索する", 50, 118, 89, 9);
}

QLabel* ConfigDialog::AddLabel(int tab, const char* text, int x, int y, int cx, int cy, bool wrap) {
    auto* l = new QLabel(U(text), this);
    l->setWordWrap(wrap);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    du_->add(l, x, y, cx, cy, wrap ? DialogUnits::Wrapped : DialogUnits::Text);
    AddTabControl(tab, l);
    return l;
}

QComboBox* ConfigDialog::AddCombo(int tab, const char* name, int x, int y, int cx, int cy) {
    auto* c = new QComboBox(this);
    c->setObjectName(U(name));
    c->setMaxVisibleItems(20);
    // activated fires when the user picks an item, even the one already shown, but not on
    // setCurrentIndex. Filling the list therefore does not count as a pick.
    connect(c, &QComboBox::activated, c, [c] { c->setProperty("picked", true); });
    du_->add(c, x, y, cx, cy, DialogUnits::Hint);
    AddTabControl(tab, c);
    return c;
}

QCheckBox* ConfigDialog::AddCheck(int tab, const char* name, const char* text, int x, int y, int cx, int cy) {
    auto* c = new QCheckBox(U(text), this);
    c->setObjectName(U(name));
    du_->add(c, x, y, cx, cy, DialogUnits::Hint);
    AddTabControl(tab, c);
    return c;
}

QPushButton* ConfigDialog::AddButton(int tab, const char* name, const char* text, int x, int y, int cx, int cy) {
    auto* b = new QPushButton(U(text), this);
    b->setObjectName(U(name));
    // A QDialog would otherwise let a focused button take over the Enter key; without it Enter
    // stays with OK, which BuildTemplate makes the default.
    b->setAutoDefault(false);
    du_->add(b, x, y, cx, cy, DialogUnits::Button);
    AddTabControl(tab, b);
    return b;
}

QListWidget* ConfigDialog::AddCheckList(int tab, const char* name, int x, int y, int cx, int cy,
                                        DialogUnits::Fit fit) {
    auto* l = new QListWidget(this);
    l->setObjectName(U(name));
    // List mode: items in columns from top to bottom, scrolled sideways.
    l->setViewMode(QListView::ListMode);
    l->setFlow(QListView::TopToBottom);
    l->setWrapping(true);
    l->setResizeMode(QListView::Adjust);
    l->setSelectionMode(QAbstractItemView::SingleSelection);
    du_->add(l, x, y, cx, cy, fit);
    AddTabControl(tab, l);
    return l;
}

QSlider* ConfigDialog::AddSlider(int tab, const char* name, int max, int tick, int x, int y, int cx, int cy) {
    auto* s = new QSlider(Qt::Vertical, this);
    s->setObjectName(U(name));
    s->setRange(0, max);
    s->setTickInterval(tick);
    s->setTickPosition(QSlider::TicksRight);
    s->setPageStep(tick);
    // Position 0 stands for the loudest setting, which is why FillControls and OnOk subtract the
    // position from the maximum volume. Qt would put 0 at the bottom of a vertical slider, so both
    // its look and its keys are turned round.
    s->setInvertedAppearance(true);  // position 0 ("Max") at the top
    s->setInvertedControls(true);
    du_->add(s, x, y, cx, cy, DialogUnits::Fixed);
    AddTabControl(tab, s);
    return s;
}

// Creates the controls and their connections without any values; list items and settings come from
// FillControls. Coordinates are dialog units, which become pixels when the constructor calls
// place.
void ConfigDialog::BuildTemplate() {
    // Always visible: the frame with icon and version, the tabs, the buttons.
    auto* frame = new QGroupBox(this);
    du_->add(frame, 7, 7, 273, 201, DialogUnits::Fixed);
    auto* icon = new QLabel(this);
    icon->setPixmap(QIcon(QStringLiteral(":/icons/100-32.png")).pixmap(32, 32));
    icon->setFixedSize(32, 32);
    du_->add(icon, 15, 27, 20, 20, DialogUnits::Natural);
    auto* version = new QLabel(U(kVersionText), this);
    du_->add(version, 45, 27, 80, 10, DialogUnits::Text);

    // Created before the controls of the tabs, since later siblings are stacked above earlier ones
    // and those controls have to lie over the tab widget.
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("TABS"));
    // The pages are empty widgets that only provide the tabs to click on.
    for (const char* name : {"システム", "エフェクト", "画像設定", "音楽設定", "ミキサー"})
        tabs_->addTab(new QWidget, U(name));
    du_->add(tabs_, 10, 63, 264, 134, DialogUnits::Fixed);
    // Connected after the pages are added, so the page change caused by the first of them does not
    // reach ShowTab while the groups are still empty.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int i) { ShowTab(i); });

    // Tab -1 keeps these four buttons visible on all pages.
    QPushButton* ok = AddButton(-1, "OK", "OK", 284, 13, 36, 15);
    ok->setDefault(true);
    QPushButton* cancel = AddButton(-1, "CANCEL", "ｷｬﾝｾﾙ", 284, 33, 36, 15);
    QPushButton* reset = AddButton(-1, "RESET", "初期化", 284, 55, 36, 15);
    QPushButton* help = AddButton(-1, "HELP", "ヘルプ", 284, 77, 36, 15);
    connect(ok, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(reset, &QPushButton::clicked, this, [this] { OnReset(); });
    connect(help, &QPushButton::clicked, this, [this] { OnHelp(); });

    // Tab 0: system.
    const int T0 = kTabSystem;
    AddLabel(T0, "表示順番", 16, 85, 40, 9);
    displayOrder_ = AddCombo(T0, "DISPLAY_ORDER", 16, 98, 72, 65);
    AddLabel(T0, "描画速度", 93, 85, 47, 9);
    scrollSpeed_ = AddCombo(T0, "SCROLL_SPEED", 93, 98, 35, 65);
    AddLabel(T0, "画像切替間隔", 133, 85, 70, 9);
    changeTime_ = AddCombo(T0, "CHANGE_TIME", 133, 98, 40, 65);
    AddLabel(T0, "画像表示位置", 178, 85, 48, 9);
    drawPosition_ = AddCombo(T0, "DRAW_POSTION", 178, 98, 40, 65);
    AddLabel(T0, "検索ファイル数", 223, 85, 48, 9);
    maxSearch_ = AddCombo(T0, "MAX_SEARCH_FILE_NUM", 223, 98, 40, 65);
    AddLabel(T0, "ディスプレイ", 16, 120, 57, 9);
    displaySize_ = AddCombo(T0, "DISPLAY_SIZE", 16, 132, 72, 65);
    AddLabel(T0, "画像サイズ", 94, 120, 57, 9);
    drawPictureSize_ = AddCombo(T0, "DRAW_PICTURE_SIZE", 93, 132, 80, 65);
    AddLabel(T0, "ファイル名の表示", 178, 120, 70, 9);
    printFileName_ = AddCombo(T0, "PRINT_FILENAME", 178, 132, 85, 65);
    auto* endGroup = new QGroupBox(U("◆ 終了条件"), this);
    du_->add(endGroup, 14, 150, 250, 34, DialogUnits::Fixed);
    AddTabControl(T0, endGroup);
    mouseMove_ = AddCheck(T0, "MOUSE_MOVE", "マウス移動", 21, 166, 50, 9);
    mouseClick_ = AddCheck(T0, "MOUSE_CLICK", "マウスクリック", 75, 166, 55, 9);
    inputKeyboard_ = AddCheck(T0, "INPUT_KEYBOARD", "キー入力", 135, 166, 50, 9);

    // Tab 1: effects. The list covers its label, as in the template.
    const int T1 = kTabEffect;
    QLabel* effectLabel = AddLabel(T1, "エフェクト", 17, 85, 80, 9);
    effectList_ = AddCheckList(T1, "EFFECT_LIST", 17, 84, 207, 90, DialogUnits::Least);
    // The label's rectangle starts inside the list's, so it goes to the bottom of the stacking
    // order and the list covers it.
    effectLabel->lower();
    afterImage_ = AddCheck(T1, "AFTER_IMAGE", "残像", 17, 180, 33, 9);
    randomEffect_ = AddCheck(T1, "RANDOM_EFFECT", "シャッフル", 55, 180, 66, 9);
    QPushButton* all = AddButton(T1, "SELECT_ALL", "全選択", 231, 86, 36, 15);
    QPushButton* none = AddButton(T1, "SELECT_NONE", "全解除", 231, 107, 36, 15);
    // Both buttons change just the check marks; the flags in the record follow when OK reads them.
    connect(all, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < effectList_->count(); i++) effectList_->item(i)->setCheckState(Qt::Checked);
    });
    connect(none, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < effectList_->count(); i++) effectList_->item(i)->setCheckState(Qt::Unchecked);
    });
    AddLabel(T1, "スクロール停止時間", 231, 130, 36, 18, true);
    poseSecond_ = AddCombo(T1, "POSE_SECOND", 231, 150, 36, 65);

    // Tab 2: pictures.
    const int T2 = kTabPicture;
    AddFolderRow(T2, "BITMAP_PATH", "BITMAP_BROWSE", "SEARCH_LOWER_FOLDER", &bitmapPath_, &searchLower_);
    AddLabel(T2, "  拡張子", 19, 133, 29, 9);
    pictureList_ = AddCheckList(T2, "PICTURE_LIST", 50, 131, 178, 40);

    // Tab 3: music.
    const int T3 = kTabSound;
    AddFolderRow(T3, "SOUND_PATH", "SOUND_BROWSE", "SEARCH_LOWER_SOUND_FOLDER", &soundPath_, &searchLowerSound_);
    AddLabel(T3, " メディア", 18, 133, 29, 9);
    soundMedia_ = AddCombo(T3, "SOUND_MEDIA", 50, 131, 82, 65);
    AddLabel(T3, "再生順番", 142, 133, 29, 9);
    soundOrder_ = AddCombo(T3, "SOUND_ORDER", 174, 131, 55, 65);
    soundListLabel_ = AddLabel(T3, "  拡張子", 19, 151, 29, 9);
    soundListLabel_->setObjectName(QStringLiteral("SOUND_LIST_LABEL"));
    soundList_ = AddCheckList(T3, "SOUND_LIST", 50, 150, 178, 40);
    // The choice is written to the record at once because EnableSoundFormats decides from
    // nSoundMedia there, not from the list.
    connect(soundMedia_, &QComboBox::activated, this, [this](int i) {
        GetViewInfo()->nSoundMedia = i;
        EnableSoundFormats();
    });

    // Tab 4: mixer.
    const int T4 = kTabMixer;
    // Describes one slider column: positions in dialog units, the range, the tick distance and the
    // member that receives the slider. The loop below goes through the three rows, so the member
    // pointers are set here and not by name.
    struct SliderDef {
        const char* title;
        const char* name;
        int titleX, x, max, tick;
        QSlider** slider;
    } sliders[] = {
        {"音量の調整", "VOLUME_MASTER", 19, 34, 100, 10, &volumeMaster_},
        {"WAVE(MP3)", "VOLUME_WAVE", 74, 91, 4095, 255, &volumeWave_},
        {"MIDI", "VOLUME_MIDI", 129, 148, 4095, 255, &volumeMidi_},
    };
    for (const SliderDef& s : sliders) {
        // Title, slider and end labels all join mixerControls_, so a column is greyed out as a
        // whole.
        mixerControls_.push_back(AddLabel(T4, s.title, s.titleX, 86, 45, 10));
        *s.slider = AddSlider(T4, s.name, s.max, s.tick, s.x, 98, 25, 89);
        mixerControls_.push_back(*s.slider);
        // "Max" beside the top of the slider, "Min" beside its bottom.
        QLabel* max = AddLabel(T4, "Max", s.x - 14, 100, 14, 9);
        QLabel* min = AddLabel(T4, "Min", s.x - 14, 176, 14, 9);
        mixerControls_.push_back(max);
        mixerControls_.push_back(min);
    }
    for (int x : {64, 120, 176}) {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        du_->add(line, x, 86, 2, 101, DialogUnits::Fixed);
        AddTabControl(T4, line);
        mixerControls_.push_back(line);
    }
    // This label and its list stay out of mixerControls_: they must remain usable while the
    // sliders are disabled, or the user could not switch the mixer back on.
    AddLabel(T4, "ボリューム", 187, 85, 70, 9);
    mixerSetting_ = AddCombo(T4, "MIXER_SETTING", 187, 98, 80, 65);
    // As with the music medium, the record is updated first because EnableMixer reads it.
    connect(mixerSetting_, &QComboBox::activated, this, [this](int i) {
        GetViewInfo()->nMixerSetting = i;
        EnableMixer();
    });
}

// The effect names are too many and too long for columns that run down and
// scroll sideways: the box would show two columns and part of a third. The
// items go in rows instead, two whole columns in id order along each row,
// and the box scrolls down only. Before placing, the list asks for the width
// of its columns (the dialog's x unit grows when the template's box is
// narrower); after placing, the grid divides the box into those columns.
namespace {
// The aim for both steps: AskForColumns requests width for this many, and FitColumns uses fewer if
// the list ended up narrower.
const int kEffectColumns = 2;
const int kSlack = 4;  // the view keeps a little of its width for itself

// The size of the largest item plus its spacing, so one grid cell fits any of the items. It starts
// at 1 by 1, which keeps FitColumns from dividing by zero on an empty list.
QSize ItemCell(const QListWidget* list) {
    QSize cell(1, 1);
    for (int i = 0; i < list->count(); i++) {
        QSize hint = list->sizeHintForIndex(list->model()->index(i, 0));
        cell = cell.expandedTo(hint + QSize(2 * list->spacing() + 4, 2 * list->spacing()));
    }
    return cell;
}

int ScrollBarWidth(const QListWidget* list) {
    return list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
}
}  // namespace

// Adds everything FitColumns later subtracts. With cells 150 wide, a 16 pixel scroll bar and a 1
// pixel frame, it asks for 300 + 16 + 2 + 4 = 322 pixels. The items must already be in the list.
void ConfigDialog::AskForColumns(QListWidget* list) {
    list->setMinimumWidth(kEffectColumns * ItemCell(list).width() + ScrollBarWidth(list) + 2 * list->frameWidth() +
                          kSlack);
}

void ConfigDialog::FitColumns(QListWidget* list) {
    QSize cell = ItemCell(list);
    int width = list->width() - 2 * list->frameWidth() - ScrollBarWidth(list) - kSlack;
    // In the same example a list 322 wide leaves 300, hence 300 / 150 = 2 columns. A list 280 wide
    // leaves 258, which gives one column using the full 258. The lower bound of 1 keeps the
    // division below valid.
    int columns = std::max(1, std::min(kEffectColumns, width / cell.width()));
    // Replaces the top-to-bottom flow that AddCheckList gave the list.
    list->setFlow(QListView::LeftToRight);
    list->setWrapping(true);
    list->setGridSize(QSize(width / columns, cell.height()));
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar's width is already taken off the columns, so it is always shown and the layout stays
    // the same however many rows there are.
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void ConfigDialog::SetChecks(QListWidget* list, const int* flags, int count) {
    for (int i = 0; i < count && i < list->count(); i++) {
        // Only a flag of exactly 1 shows as checked; a 0 and any other value look alike.
        Qt::CheckState state = flags[i] == 1 ? Qt::Checked : Qt::Unchecked;
        list->item(i)->setCheckState(state);
        // The state as filled is kept with the item, the counterpart of MarkFilled for a single
        // control, and ReadChecks compares against it.
        list->item(i)->setData(Qt::UserRole, (int)state);
    }
}

// Reads the check marks into flags (an item left as filled keeps its flag);
// returns how many items are checked.
int ConfigDialog::ReadChecks(QListWidget* list, int* flags, int count) {
    int checked = 0;
    for (int i = 0; i < count && i < list->count(); i++) {
        const QListWidgetItem* item = list->item(i);
        bool on = item->checkState() != Qt::Unchecked;
        // A flag of 2 shows unchecked and stays 2 while the mark ends up where it started;
        // checking the item makes it 1.
        if (item->data(Qt::UserRole) != QVariant((int)item->checkState())) flags[i] = on ? 1 : 0;
        // Counts the marks on screen rather than the flags, so a kept flag of 2 does not count as
        // a selection.
        checked += on ? 1 : 0;
    }
    return checked;
}

// Copies the record into the controls and then notes what they show. bFirst adds the list items as
// well; a reset passes false, because adding them again would double them.
void ConfigDialog::FillControls(bool bFirst) {
    LPVIEWINFO v = GetViewInfo();
    if (bFirst) {
        auto items = [](QComboBox* c, std::initializer_list<const char*> texts) {
            for (const char* t : texts) c->addItem(U(t));
        };
        items(displayOrder_, {"名前順", "名前順(前回の続き)", "ランダム"});
        items(scrollSpeed_, {"低速", "やや低速", "普通", "やや高速", "高速"});
        items(changeTime_, {"１秒", "２秒", "３秒", "４秒", "５秒", "１０秒", "２０秒", "３０秒", "４０秒", "５０秒", "６０秒"});
        items(drawPosition_, {"中央", "ランダム"});
        // Built from the table itself, so item positions and kMaxSearch cannot drift apart.
        for (int n : kMaxSearch) maxSearch_->addItem(n == 2147483647 ? U("無制限") : QString::number(n));
        items(displaySize_, {"標準設定", "QVGA(320*240)", "VGA (640*480)", "SVGA(800*600)", "XGA(1024*768)"});
        items(drawPictureSize_, {"標準設定", "画面サイズで格納", "QVGA(320*240)で格納", "VGA (640*480)で格納",
                                 "SVGA(800*600)で格納", "画面サイズで伸縮", "QVGA(320*240)で伸縮",
                                 "VGA (640*480)で伸縮", "SVGA(800*600)で伸縮"});
        items(printFileName_, {"表示しない", "左上に表示"});
        items(poseSecond_, {"なし", "１秒", "２秒", "３秒", "４秒", "５秒"});
        items(soundMedia_, {"演奏しない", "音楽ファイル", "M3U", "音楽CD"});
        items(soundOrder_, {"名前順", "ランダム"});
        items(mixerSetting_, {"標準設定", "ユーザ設定"});

        auto checkItems = [](QListWidget* list, int count, auto name) {
            for (int i = 0; i < count; i++) {
                // Passing the list as parent appends the item, so item i belongs to flag i of the
                // array that SetChecks and ReadChecks work on.
                auto* item = new QListWidgetItem(name(i), list);
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
                item->setCheckState(Qt::Unchecked);
            }
        };
        checkItems(effectList_, EFFECT_COUNT, [](int i) {
            const char* name = GetEffectName(i);
            // An effect without a name shows its number, which keeps the rows in step with the
            // effect ids.
            return name ? U(name) : QString::number(i);
        });
        checkItems(pictureList_, PICTURE_EXT_COUNT, [](int i) { return U(kPictureFormats[i]); });
        checkItems(soundList_, SOUND_EXT_COUNT, [](int i) { return U(kSoundFormats[i]); });
    }

    // Lists stored by index select that index; a value without an item
    // leaves the list without a selection.
    auto byIndex = [](QComboBox* c, int value) { c->setCurrentIndex(value >= 0 && value < c->count() ? value : -1); };
    byIndex(displayOrder_, v->nDisplayOrder);
    byIndex(drawPosition_, v->nDrawPosition);
    byIndex(displaySize_, v->nDisplaySize);
    byIndex(drawPictureSize_, v->nDrawPictureSize);
    byIndex(printFileName_, v->bPrintFileName);
    byIndex(poseSecond_, v->nPoseSecond);
    byIndex(soundMedia_, v->nSoundMedia);
    byIndex(soundOrder_, v->nSoundOrder);
    byIndex(mixerSetting_, v->nMixerSetting);

    int speed = IndexOf(kScrollSpeeds, v->nScrollSpeed);
    // A stored speed of 75 is not in the table, so item 3 (50) is shown. Unless the user picks an
    // item, OK leaves the 75 in place; picking the shown item stores 50.
    scrollSpeed_->setCurrentIndex(speed >= 0 ? speed : 3);  // other values: "やや高速"
    int change = IndexOf(kChangeTimes, v->nChangeTime);
    changeTime_->setCurrentIndex(change >= 0 ? change : 5);  // other values: "１０秒"
    int search = IndexOf(kMaxSearch, v->nMaxSearchFileNum);
    maxSearch_->setCurrentIndex(search >= 0 ? search : 1);  // other values: "200"

    mouseMove_->setChecked(v->bMouseMove == 1);
    mouseClick_->setChecked(v->bMouseClick == 1);
    inputKeyboard_->setChecked(v->bInputKeyboard == 1);
    afterImage_->setChecked(v->bAfterImage == 1);
    randomEffect_->setChecked(v->bRandomEffect == 1);
    searchLower_->setChecked(v->bSearchLowerFolder == 1);
    searchLowerSound_->setChecked(v->bSearchLowerSoundFolder == 1);

    SetChecks(effectList_, v->bEffectEnable, EFFECT_COUNT);
    SetChecks(pictureList_, v->bPictureExt, PICTURE_EXT_COUNT);
    SetChecks(soundList_, v->bSoundExt, SOUND_EXT_COUNT);

    // The slider runs from loud to quiet: a stored volume of 70 puts it at position 30.
    volumeMaster_->setValue(100 - v->nVolumeMaster);
    // Maps the 16-bit volume to steps of 15 and drops the remainder: 65535 gives position 0, and
    // 50000 gives 15535 / 15 = 1035. The slider's range limits the result to 4095.
    volumeWave_->setValue((int)((UINT)(65535 - v->nVolumeWave) / 15u));
    volumeMidi_->setValue((int)((UINT)(65535 - v->nVolumeMidi) / 15u));

    bitmapPath_->setText(U(v->szBitmapPath));
    soundPath_->setText(U(v->szSoundPath));

    for (QComboBox* c : {displayOrder_, scrollSpeed_, changeTime_, drawPosition_, maxSearch_, displaySize_,
                         drawPictureSize_, printFileName_, poseSecond_, soundMedia_, soundOrder_, mixerSetting_})
    {
        // The marks are read back from the controls after all values are set, so they hold what is
        // really shown, after any limit the control applied.
        MarkFilled(c, c->currentIndex());
        // Refilling after a reset must also forget earlier picks, or OK would treat these lists as
        // changed.
        c->setProperty("picked", false);
    }
    for (QCheckBox* c : {mouseMove_, mouseClick_, inputKeyboard_, afterImage_, randomEffect_, searchLower_,
                         searchLowerSound_})
        MarkFilled(c, c->isChecked());
    for (QSlider* s : {volumeMaster_, volumeWave_, volumeMidi_}) MarkFilled(s, s->value());
    for (QLineEdit* e : {bitmapPath_, soundPath_}) MarkFilled(e, e->text());

    // Both read the record, which by now holds the same values as the controls.
    EnableSoundFormats();
    EnableMixer();
}

// Hides the controls of all tabs and then shows one group. A number outside the tabs, such as the
// -1 Qt reports when no page is current, shows none.
void ConfigDialog::ShowTab(int tab) {
    for (auto& controls : tabControls_)
        for (QWidget* w : controls) w->hide();
    if (tab >= 0 && tab < kTabCount)
        for (QWidget* w : tabControls_[tab]) w->show();
}

void ConfigDialog::EnableSoundFormats() {
    // 1 is the position of "音楽ファイル" in the medium list; with the other media the format list is
    // greyed out.
    bool on = GetViewInfo()->nSoundMedia == 1;
    soundList_->setEnabled(on);
    soundListLabel_->setEnabled(on);
}

void ConfigDialog::EnableMixer() {
    // Any value but 0 (標準設定) enables the sliders.
    bool on = GetViewInfo()->nMixerSetting != 0;
    for (QWidget* w : mixerControls_) w->setEnabled(on);
}

// Copies the changed controls into the record, checking along the way, and saves at the end. A
// failed check returns with the dialog open and the settings file untouched. The marks stay as
// filled, so the next OK takes the changed controls again.
void ConfigDialog::OnOk() {
    LPVIEWINFO v = GetViewInfo();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Restores the cursor when the method is left, so the early returns below need no call of
    // their own.
    struct RestoreCursor {
        ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
    } restore;

    if (Changed(bitmapPath_)) FieldToPath(bitmapPath_, v->szBitmapPath);
    if (Changed(soundPath_)) FieldToPath(soundPath_, v->szSoundPath);

    // A list without a selection leaves its value as it was: storing -1
    // would, for the hold time, hold a picture for weeks.
    auto take = [](QComboBox* c, int* value) {
        if (c->currentIndex() >= 0 && Changed(c)) *value = c->currentIndex();
    };
    // Like take, but the position is translated through the table: picking item 2 of the speed
    // list stores 100.
    auto takeFrom = [](QComboBox* c, const int* table, int* value) {
        if (c->currentIndex() >= 0 && Changed(c)) *value = table[c->currentIndex()];
    };
    auto flag = [](QCheckBox* c, int* value) {
        if (Changed(c)) *value = c->isChecked() ? 1 : 0;
    };
    takeFrom(scrollSpeed_, kScrollSpeeds, &v->nScrollSpeed);
    take(drawPosition_, &v->nDrawPosition);
    take(drawPictureSize_, &v->nDrawPictureSize);
    take(poseSecond_, &v->nPoseSecond);
    take(displayOrder_, &v->nDisplayOrder);
    take(displaySize_, &v->nDisplaySize);

    // At least one effect must be checked. The flags are written in the same call, before the
    // result is known.
    if (ReadChecks(effectList_, v->bEffectEnable, EFFECT_COUNT) == 0) {
        ShowSettingsMessage(this,
                            "エフェクトが選択されていません。\r\n\r\nお好みのエフェクトを１つ以上、選択してください。",
                            "エフェクト選択エラー", MB_OK | MB_ICONQUESTION);
        StopOnTab(kTabEffect);
        return;
    }
    if (ReadChecks(pictureList_, v->bPictureExt, PICTURE_EXT_COUNT) == 0) {
        ShowSettingsMessage(this,
                            "画像ファイルフォーマットが選択されていません。\r\n\r\n表示する画像フォーマットを１つ以上、選択してください。",
                            "拡張子選択エラー", MB_OK | MB_ICONQUESTION);
        StopOnTab(kTabPicture);
        return;
    }
    take(soundMedia_, &v->nSoundMedia);
    take(soundOrder_, &v->nSoundOrder);
    // ReadChecks stands left of && on purpose: the marks are stored for any medium, while an empty
    // selection is an error only when music files are to be played. nSoundMedia is taken above so
    // that this test sees the current choice.
    if (ReadChecks(soundList_, v->bSoundExt, SOUND_EXT_COUNT) == 0 && v->nSoundMedia == 1) {
        ShowSettingsMessage(this,
                            "音楽ファイルフォーマットが選択されていません。\r\n\r\nBGMで流す音楽ファイルフォーマットを１つ以上、選択してください。",
                            "拡張子選択エラー", MB_OK | MB_ICONQUESTION);
        StopOnTab(kTabSound);
        return;
    }

    // A slider moved by the user; one left alone keeps the loaded volume
    // (the slider's steps cannot show every value).
    if (Changed(volumeMaster_)) v->nVolumeMaster = 100 - volumeMaster_->value();
    // Reverses the mapping in FillControls. Position 1035 gives 65535 - 15525 = 50010, not the
    // 50000 it may have been filled from, which is why an untouched slider must not be written
    // back.
    if (Changed(volumeWave_)) v->nVolumeWave = 65535 - 15 * volumeWave_->value();
    if (Changed(volumeMidi_)) v->nVolumeMidi = 65535 - 15 * volumeMidi_->value();
    take(mixerSetting_, &v->nMixerSetting);
    take(printFileName_, &v->bPrintFileName);
    // These two lists hold table values, not positions, so they go through their tables.
    takeFrom(changeTime_, kChangeTimes, &v->nChangeTime);
    takeFrom(maxSearch_, kMaxSearch, &v->nMaxSearchFileNum);

    flag(searchLower_, &v->bSearchLowerFolder);
    flag(afterImage_, &v->bAfterImage);
    flag(mouseMove_, &v->bMouseMove);
    flag(mouseClick_, &v->bMouseClick);
    flag(inputKeyboard_, &v->bInputKeyboard);
    flag(randomEffect_, &v->bRandomEffect);
    flag(searchLowerSound_, &v->bSearchLowerSoundFolder);

    // The %s takes the kind of folder, so the picture and music checks share one text.
    const char* szWholeDrive =
        "%sフォルダの設定がルートフォルダで、下位フォルダの検索をチェックしています！！\r\n\r\n"
        "ルートフォルダを下位検索すると、たいへん時間がかかる場合があります。\r\nよろしいですか？";
    char szText[512];
    // Tests the record, not the controls, so the question also appears for loaded settings the
    // user left alone. It needs the path and the flag taken above.
    if (v->bSearchLowerFolder == 1 && IsRootFolder(v->szBitmapPath)) {
        snprintf(szText, sizeof szText, szWholeDrive, "画像");
        if (ShowSettingsMessage(this, szText, "下位フォルダの検索確認", MB_OKCANCEL | MB_ICONQUESTION) == IDCANCEL) {
            // Cancelling the question returns to the folder's tab without saving, so the path or
            // the check box can be changed.
            StopOnTab(kTabPicture);
            return;
        }
    }
    // The music folder matters for media 1 and 2 (音楽ファイル and M3U); for the others the question is
    // skipped.
    if (v->bSearchLowerSoundFolder == 1 && (v->nSoundMedia == 1 || v->nSoundMedia == 2) &&
        IsRootFolder(v->szSoundPath)) {
        snprintf(szText, sizeof szText, szWholeDrive, "音楽");
        if (ShowSettingsMessage(this, szText, "下位フォルダの検索確認", MB_OKCANCEL | MB_ICONQUESTION) == IDCANCEL) {
            StopOnTab(kTabSound);
            return;
        }
    }

    // Saving comes last, after all checks. If it fails the dialog stays open, so the user's
    // entries are not lost and OK can be tried again.
    if (!SaveSettings()) {
        ShowSaveError();
        return;
    }
    done(IDOK);
}

void ConfigDialog::ShowSaveError() {
    // Appends the reason from LastSettingsError, so call this before another settings operation
    // can replace that text.
    std::string text = "設定を保存できませんでした。\r\n\r\n" + LastSettingsError();
    ShowSettingsMessage(this, text.c_str(), "設定の保存エラー", MB_OK | MB_ICONEXCLAMATION);
}

void ConfigDialog::OnCancel() {
    // done hides the dialog and ends its exec loop but does not delete it, so the teardown can
    // still run afterwards. RunConfigureDialog deletes it later.
    done(IDCANCEL);
    TeardownView();
}

// Acts at once after the question: the file is deleted and written anew here, so a later cancel
// does not bring the old settings back.
void ConfigDialog::OnReset() {
    if (ShowSettingsMessage(this, "設定を初期化します。よろしいですか？", "Orrelune Ver 1.22",
                            MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool saved = DeleteSettingsFile() != 0;
    Sleep(300);
    // Loading must follow the deletion, since it should not find the old values, and precede the
    // save, which writes what was loaded.
    LoadSettings();
    // SaveSettings is on the left so that it runs even if the deletion failed; the error is shown
    // if either step failed.
    saved = SaveSettings() != 0 && saved;
    // Also renews the marks, so an OK right after the reset finds no changed control.
    FillControls(false);
    // Restored by hand before the error box, so the box opens with the normal cursor.
    QApplication::restoreOverrideCursor();
    if (!saved) ShowSaveError();
}

void ConfigDialog::OnBrowse(bool bPictures) {
    LPVIEWINFO v = GetViewInfo();
    QLineEdit* field = bPictures ? bitmapPath_ : soundPath_;
    char* szSetting = bPictures ? v->szBitmapPath : v->szSoundPath;
    QString start = U(szSetting);
    // A folder that is not set or no longer exists would give the browser nowhere to start, so it
    // opens in the home folder.
    if (start.isEmpty() || !QDir(start).exists()) start = QDir::homePath();

    QFileDialog browser(this, bPictures ? U("画像ファイルが含まれるフォルダを選択してください")
                                        : U("音楽ファイルが含まれるフォルダを選択してください"));
    browser.setObjectName(QStringLiteral("FOLDER_BROWSER"));
    browser.setFileMode(QFileDialog::Directory);
    browser.setOption(QFileDialog::ShowDirsOnly, true);
    // Uses Qt's own dialog instead of the platform's, so the texts loaded by InstallQtTranslations
    // apply to it.
    browser.setOption(QFileDialog::DontUseNativeDialog, true);
    browser.setDirectory(start);
    if (browser.exec() != QDialog::Accepted || browser.selectedFiles().isEmpty()) return;

    QByteArray chosen = QDir::cleanPath(browser.selectedFiles().first()).toUtf8();
    // The limit is in UTF-8 bytes: a path of 100 three-byte characters has 300 and is ignored,
    // leaving setting and field as they were. It is not shortened, because a cut path would name
    // another folder.
    if (chosen.isEmpty() || chosen.size() > MAX_PATH) return;  // no path the settings can hold
    // The record and the field are both updated, so the next browse starts from the new folder
    // without waiting for OK.
    snprintf(szSetting, PATH_BUF, "%s", chosen.constData());
    field->setText(U(szSetting));
    // Choosing a folder also resets the index of that kind, pictures or music; the other index
    // stays.
    if (bPictures) v->nPictureIndex = -1;
    else v->nSoundIndex = -1;
}

void ConfigDialog::OnHelp() {
    // The unique_ptr deletes the box as soon as it closes; with the parent alone, each press of
    // the help button would leave one more child behind until the settings dialog goes.
    std::unique_ptr<QDialog> about(CreateAboutDialog(this));
    about->exec();
}

}  // namespace

namespace {

// Qt's own Japanese texts for its standard dialogs (the folder browser and
// its buttons), installed once into the application.
void InstallQtTranslations() {
    QCoreApplication* app = QCoreApplication::instance();
    // The mark is a property of the application object, so a new application object gets its own
    // translator, while opening the dialog again on the same one adds none.
    if (!app || app->property("orrelunQtJa").toBool()) return;
    // Set before loading, so a missing translation file is not looked for again on each opening;
    // Qt's texts then stay untranslated.
    app->setProperty("orrelunQtJa", true);
    auto* translator = new QTranslator(app);
    // Looks for Qt's base catalogue for Japanese in Qt's translations folder. On success the
    // application, as parent, keeps the translator alive.
    if (translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

}  // namespace

// Needs a running QApplication, since it creates widgets; RunConfigureDialog makes sure of that.
// The caller owns the returned dialog.
QDialog* CreateConfigureDialog(QWidget* parent) {
    InstallQtTranslations();
    return new ConfigDialog(parent);
}

// Returns 0 once the dialog has closed, whether by OK or by cancel, and 1 if it could not be
// shown.
int RunConfigureDialog(HWND hParent) {
    (void)hParent;  // the dialog is a top-level window of its own here
    // Declared before the dialog so that it is destroyed after it: widgets must be gone before
    // their QApplication. It stays empty when the host already has an application.
    std::unique_ptr<QApplication> app;
    if (!QCoreApplication::instance()) {
        // Static because QApplication keeps a reference to argc and uses argv for as long as it
        // lives.
        static int argc = 1;
        static char arg0[] = "orrelun_122.scr";
        static char* argv[] = {arg0, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
    } else if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // An application object without widget support cannot show a QDialog, and a process can
        // have just one, so this ends with a message.
        fprintf(stderr, "orrelun_122: the settings dialog needs a widget application\n");
        return 1;
    }
    std::unique_ptr<QDialog> dialog(CreateConfigureDialog(nullptr));
    dialog->exec();
    return 0;
}
