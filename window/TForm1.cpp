// SPDX-License-Identifier: MIT
// TForm1: construction, layout, the status bar with its progress bar, and the display that the
// workers' steps write.
#include "TForm1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcutEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <algorithm>
#include <initializer_list>
#include <tuple>
#include <utility>
#include <vector>

#include "AnchorLayout.h"
#include "ApplicationIcon.h"
#include "CounterColour.h"
#include "CounterLabel.h"
#include "ErrorBox.h"
#include "IntegerText.h"
#include "MenuAccelerators.h"
#include "NumberFormat.h"
#include "TListView.h"
#include "TProgressBar.h"
#include "TStatusBar.h"
#include "Version.h"
#include "WindowAccessibility.h"
#include "WindowSynchronize.h"

TForm1* Form1 = nullptr;

namespace {

// The client area at start, at 96 dpi. On Windows the outer size of 472 x 337 is this plus a
// sizeable frame of 8 pixels on each side, a 23-pixel title bar and a 20-pixel menu bar, and
// the window cannot be made smaller than its start size. Qt's size of a main window is its
// inside (menu bar included, frame excluded), so the same limit is a minimum client area of
// 456 x 278 below the menu bar.
constexpr int ClientWidth = 456;
constexpr int ClientHeight = 278;
// Every text panel 1 shows.
constexpr const char16_t* StatusTexts[] = {u"Preparing...", u"Searching...", u"Stoping...",
                                           u"Stopped...",   u"Search Done.", u"Replace Done.",
                                           u"New Search."};
// A text panel's text starts this far inside its frame, and ends as far before it (TStatusBar).
constexpr int StatusTextIndent = 3;
// What panel 0 (the progress bar) keeps at least where a long status text widens panel 1.
constexpr int LeastProgressWidth = 48;
// Label6 ends this far left of CheckBox1's left edge (at 96 dpi it starts at 208, so its width
// is CheckBox1's left edge - 215).
constexpr int Label6RightGap = 7;
// The least space between a label's text and the control after it, where the label's text is
// wider than the room the 96-dpi layout gives it.
constexpr int LabelGap = 2;
// The shortest time between two forced repaints during a run: one frame.
constexpr qint64 FrameNanoseconds = 16'000'000;

// "MS Sans Serif" 8 pt where the system has it. Otherwise a sans-serif of the same width per
// character where there is one (Arial and its metric twins): the layout is fixed in pixels, and a
// wider face makes the labels run into the controls beside them ("Current File :" into Label6).
// Failing those, the system's sans-serif. Always 8 pt.
QFont WindowFont() {
    for (const char* family :
         {"MS Sans Serif", "Arial", "Liberation Sans", "Nimbus Sans", "Helvetica"}) {
        // hasFamily also finds a family listed with its foundry ("Nimbus Sans [urw]").
        if (QFontDatabase::hasFamily(QString::fromLatin1(family))) return QFont(family, 8);
    }
    QFont font(QStringLiteral("sans-serif"), 8);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

template <class Label = QLabel>
Label* MakeLabel(QWidget* parent, const char* name, const QString& text, int left, int top) {
    auto* label = new Label(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);  // file names are shown as they are, never as markup
    label->setText(text);
    label->move(left, top);
    label->adjustSize();
    return label;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const QRect& bounds) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(bounds);
    return edit;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text,
                        const QRect& bounds) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    button->setGeometry(bounds);
    return button;
}

void SetTextColour(QLabel* label, const QColor& colour) {
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
}

// A caption as shown: without its accelerator marks, and without the spaces at its end, which
// show nothing ("Search For : ").
QString ShownCaption(const QString& caption) {
    QString shown;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && i + 1 < caption.size()) ++i;
        shown += caption[i];
    }
    while (shown.endsWith(u' ')) shown.chop(1);
    return shown;
}

// The least width at which a button's or check box's caption shows whole: the width the style
// leaves around the caption's room at the control's current width, plus the caption.
int CaptionWidth(const QAbstractButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const bool checkBox = qobject_cast<const QCheckBox*>(button) != nullptr;
    const QRect room = button->style()->subElementRect(
        checkBox ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents, &option, button);
    return button->width() - room.width() +
           button->fontMetrics().horizontalAdvance(ShownCaption(button->text()));
}

QAction* AddItem(QMenu* menu, const char* name, const QString& caption) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    return action;
}

QAction* AddSeparator(QMenu* menu, const char* name) {
    QAction* action = menu->addSeparator();
    action->setObjectName(name);
    return action;
}

}  // namespace

std::u16string ToWide(const QString& text) { return text.toStdU16String(); }

QString ToQString(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
}

QString LimitCaption(const QString& shownLimit) {
    return QStringLiteral("Orvanta v") + QLatin1String(OrvantaCaptionVersion) +
           QStringLiteral(" (File Size Limit Set to ") + shownLimit + u')';
}

QString DefaultLimitCaption(const QString& limitText) {
    return LimitCaption(ToQString(FormatGrouped(StrToIntDef(ToWide(limitText), DefaultSizeLimit))));
}

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    Form1 = this;
    InstallWindowSynchronize();
    // Before any control exists: an interface made for a control is kept for its life, so the
    // counters and the status bar must get theirs from the start.
    InstallWindowAccessibility();
    setObjectName("Form1");
    setWindowIcon(ApplicationIcon());
    setFont(WindowFont());

    // 1. The window with its controls, menus and settings.
    auto* client = new QWidget(this);
    client->setObjectName("ClientArea");
    client->resize(ClientWidth, ClientHeight);
    setCentralWidget(client);
    BuildControls(client);
    NameControls();
    FitCaptions(client);
    ApplyCounterColour();
    BuildMenus();
    // The start size is the least size; wider than 456 only where a caption needed it.
    client->setMinimumSize(client->size());
    resize(client->width(), client->height() + MainMenu1->heightForWidth(client->width()));

    // 2. The progress bar moves into the status bar, over panel 0.
    ProgressBar1->setParent(StatusBar1);
    ProgressBar1->show();

    // 3. The panel widths.
    StatusBar1->SetPanelWidth(0, StatusBar1->width() - StatusPanel1Width);
    StatusBar1->SetPanelWidth(1, StatusPanel1Width);

    // 4. The fields.
    SortAscending = true;
    Search.SearchBusy = 0;
    Search.SearchRunning = 0;
    SizeLimitText = QString::fromLatin1(DefaultSizeLimitText);
    Replace.ReplaceBusy = 0;
    Replace.ReplaceRunning = 0;

    // 5. The caption states the limit.
    setWindowTitle(DefaultLimitCaption(SizeLimitText));

    FrameEndRepaint = new QTimer(this);
    FrameEndRepaint->setSingleShot(true);
    connect(FrameEndRepaint, &QTimer::timeout, this, [this] { RepaintChanged(); });

    ConnectHandlers();
}

TForm1::~TForm1() {
    if (Form1 == this) Form1 = nullptr;
}

// Screen readers name each control by the label before it, or by its caption without the
// accelerator mark; the labels also point to their controls (buddies).
void TForm1::NameControls() {
    const std::tuple<QLabel*, QWidget*, const char*> labelled[] = {
        {Label1, Edit1, "Folder"},
        {Label2, Edit2, "Search For"},
        {Label7, Edit3, "Replace"},
        {Label8, Edit4, "With"},
    };
    for (const auto& [label, control, name] : labelled) {
        label->setBuddy(control);
        control->setAccessibleName(QString::fromLatin1(name));
    }
    for (QAbstractButton* button :
         std::initializer_list<QAbstractButton*>{Button1, Button2, Button3, CheckBox1})
        button->setAccessibleName(ShownCaption(button->text()));
    Button2->setAccessibleDescription(QStringLiteral("Choose the folder to search"));
    GroupBox1->setAccessibleName(GroupBox1->title().trimmed());
    ListView1->setAccessibleName(QStringLiteral("Results"));
    ProgressBar1->setAccessibleName(QStringLiteral("Progress"));
    StatusBar1->setAccessibleName(QStringLiteral("Status"));
}

// The fonts differ from system to system, and the 96-dpi layout was made for a narrow one.
// Where it cannot hold a caption in the window's font:
// - a button or the check box grows to its caption, to the right, keeping its left edge; the
//   client area grows as much as the most grown of them, so that each keeps its distance to
//   the right edge, and every other control follows the wider client area as on a resize;
// - a label whose text runs into the control after it moves that control's left edge to just
//   past its text; the control's right edge stays.
// The new places are recorded with the anchors, so the controls keep them on every resize.
void TForm1::FitCaptions(QWidget* client) {
    struct Widened {
        QAbstractButton* Control;
        AnchorLayout* Anchors;
        int Anchored;
        int Left;
        int Width;
    };
    std::vector<Widened> widened;
    int grow = 0;
    const std::tuple<QAbstractButton*, AnchorLayout*, int> captioned[] = {
        {Button2, ClientAnchors, akTop | akRight},
        {Button1, ClientAnchors, akRight | akBottom},
        {CheckBox1, ClientAnchors, akRight | akBottom},
        {Button3, GroupBox1Anchors, akTop | akRight},
    };
    for (const auto& [control, anchors, anchored] : captioned) {
        const int width = CaptionWidth(control);
        if (width <= control->width()) continue;
        widened.push_back({control, anchors, anchored, control->x(), width});
        // The client area holds the grown control whole, with the margin it had on the right
        // (none where the 96-dpi layout let it reach past the edge).
        const int rightMargin = control->parentWidget()->width() - control->x() - control->width();
        grow = std::max(grow, width - control->width() - std::min(rightMargin, 0));
    }
    if (grow > 0) {
        client->resize(client->width() + grow, client->height());
        ClientAnchors->Apply();
        GroupBox1Anchors->Apply();
        for (const Widened& w : widened) {
            w.Control->setGeometry(w.Left, w.Control->y(), w.Width, w.Control->height());
            w.Anchors->Add(w.Control, w.Anchored);
        }
    }

    const std::tuple<QLabel*, QWidget*, AnchorLayout*, int> followed[] = {
        {Label1, Edit1, ClientAnchors, akLeft | akTop | akRight},
        {Label2, Edit2, ClientAnchors, akLeft | akRight | akBottom},
        {Label3, Label4, ClientAnchors, akLeft | akBottom},
        {Label5, Label6, ClientAnchors, akLeft | akBottom},
        {Label7, Edit3, GroupBox1Anchors, akLeft | akTop},
        {Label8, Edit4, GroupBox1Anchors, akLeft | akTop | akRight},
    };
    for (const auto& [label, control, anchors, anchored] : followed) {
        const int clear = label->x() +
                          label->fontMetrics().horizontalAdvance(ShownCaption(label->text())) +
                          LabelGap;
        if (control->x() >= clear) continue;
        const int right = control->x() + control->width();
        control->setGeometry(clear, control->y(), right - clear, control->height());
        anchors->Add(control, anchored);
    }

    // Panel 1 holds the longest status text beside the size grip.
    FormResize();
    int longest = 0;
    for (const char16_t* text : StatusTexts)
        longest = std::max(longest,
                           StatusBar1->fontMetrics().horizontalAdvance(QString::fromUtf16(text)));
    const int room = StatusBar1->PanelRect(1).width() - 2 * StatusTextIndent;
    if (longest > room) StatusPanel1Width += longest - room;
    FormResize();
}

// The counters are navy, or a lighter blue where navy would not stand out from a dark
// background (CounterColour).
void TForm1::ApplyCounterColour() {
    const QColor colour = CounterColour(palette().color(QPalette::Window));
    SetTextColour(Label4, colour);
    SetTextColour(Label6, colour);
}

void TForm1::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) ApplyCounterColour();
    QMainWindow::changeEvent(event);
}

void TForm1::BuildControls(QWidget* client) {
    Label1 = MakeLabel(client, "Label1", QStringLiteral("Folder :"), 8, 12);
    Edit1 = MakeEdit(client, "Edit1", QRect(48, 8, 365, 21));
    Edit1->setText(QStringLiteral("/"));  // the root of the system, as "C:\" is on Windows
    Button2 = MakeButton(client, "Button2", QStringLiteral("..."), QRect(421, 6, 27, 25));

    ListView1 = new TListView(client);
    ListView1->setObjectName("ListView1");
    ListView1->setGeometry(8, 40, 440, 93);
    ListView1->SetColumns(
        {QStringLiteral("Num"), QStringLiteral("File Name"), QStringLiteral("Total Finds")});
    ListView1->setColumnWidth(0, 40);
    ListView1->setColumnWidth(2, 70);
    ListView1->FillColumn = 1;
    ListView1->FitFillColumn();
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);

    GroupBox1 = new QGroupBox(QStringLiteral("  String Replace  "), client);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setGeometry(8, 140, 449, 49);
    Label7 = MakeLabel(GroupBox1, "Label7", QStringLiteral("Replace :"), 8, 24);
    Edit3 = MakeEdit(GroupBox1, "Edit3", QRect(56, 20, 137, 21));
    Label8 = MakeLabel(GroupBox1, "Label8", QStringLiteral("With :"), 200, 24);
    Edit4 = MakeEdit(GroupBox1, "Edit4", QRect(232, 20, 129, 21));
    Button3 = MakeButton(GroupBox1, "Button3", QStringLiteral("&Replace"), QRect(368, 16, 75, 25));

    Label2 = MakeLabel(client, "Label2", QStringLiteral("Search For : "), 8, 202);
    Edit2 = MakeEdit(client, "Edit2", QRect(72, 198, 298, 21));
    Button1 = MakeButton(client, "Button1", QStringLiteral("&Search"), QRect(376, 198, 75, 25));
    Label3 = MakeLabel(client, "Label3", QStringLiteral("Total Files :"), 8, 228);
    auto* totalFiles = MakeLabel<CounterLabel>(client, "Label4", QStringLiteral("0"), 72, 228);
    MakeCounter(totalFiles, QStringLiteral("Total Files"), Label3);
    Label4 = totalFiles;
    Label5 = MakeLabel(client, "Label5", QStringLiteral("Current File :"), 144, 228);
    auto* currentFile = MakeLabel<CounterLabel>(client, "Label6", QStringLiteral("0"), 208, 228);
    MakeCounter(currentFile, QStringLiteral("Current File"), Label5);
    Label6 = currentFile;
    Label6->resize(129, 13);  // a fixed width, kept by FormResize

    CheckBox1 = new QCheckBox(QStringLiteral("Search SubFolders"), client);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox1->setGeometry(344, 224, 113, 17);
    CheckBox1->setChecked(true);

    StatusBar1 = new TStatusBar(client);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setGeometry(0, 259, ClientWidth, 19);
    // The window's font: the system's status-bar font is wider here, and "Search Done." would
    // not fit the 100 pixels of panel 1.
    StatusBar1->setFont(font());
    // The stored widths; construction replaces them at once.
    StatusBar1->AddPanel(350, TStatusBar::PanelStyle::OwnerDraw);
    StatusBar1->AddPanel(80, TStatusBar::PanelStyle::Text);

    // Stored on the window; construction moves it into the status bar.
    ProgressBar1 = new TProgressBar(client);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setGeometry(224, 184, 113, 17);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->SetRangeAndPosition(0, 100, 0);

    // Only the edit boxes, buttons, check box and list take the focus, in this order; the
    // group box's children take their turn at its place.
    setTabOrder(Edit1, Button1);
    setTabOrder(Button1, Edit2);
    setTabOrder(Edit2, Button2);
    setTabOrder(Button2, CheckBox1);
    setTabOrder(CheckBox1, ListView1);
    setTabOrder(ListView1, Edit3);
    setTabOrder(Edit3, Edit4);
    setTabOrder(Edit4, Button3);

    ClientAnchors = new AnchorLayout(client);
    ClientAnchors->Add(Label1, akLeft | akTop);
    ClientAnchors->Add(Edit1, akLeft | akTop | akRight);
    ClientAnchors->Add(Button2, akTop | akRight);
    ClientAnchors->Add(ListView1, akLeft | akTop | akRight | akBottom);
    ClientAnchors->Add(GroupBox1, akLeft | akRight | akBottom);
    ClientAnchors->Add(Label2, akLeft | akBottom);
    ClientAnchors->Add(Edit2, akLeft | akRight | akBottom);
    ClientAnchors->Add(Button1, akRight | akBottom);
    ClientAnchors->Add(Label3, akLeft | akBottom);
    ClientAnchors->Add(Label4, akLeft | akBottom);
    ClientAnchors->Add(Label5, akLeft | akBottom);
    ClientAnchors->Add(Label6, akLeft | akBottom);
    ClientAnchors->Add(CheckBox1, akRight | akBottom);
    ClientAnchors->Add(StatusBar1, akLeft | akRight | akBottom);
    ClientAnchors->AfterLayout = [this] {
        Guarded([this] {
            // The anchors give a label back the width it had when it was added; Label4's text
            // changes with every run, and it sizes itself to it.
            Label4->adjustSize();
            FormResize();
        });
    };

    GroupBox1Anchors = new AnchorLayout(GroupBox1);
    GroupBox1Anchors->Add(Label7, akLeft | akTop);
    GroupBox1Anchors->Add(Edit3, akLeft | akTop);
    GroupBox1Anchors->Add(Label8, akLeft | akTop);
    GroupBox1Anchors->Add(Edit4, akLeft | akTop | akRight);
    GroupBox1Anchors->Add(Button3, akTop | akRight);

    StatusBar1->OnDrawPanel = [this](TStatusBar* bar, int panel, const QRect& rect) {
        StatusBar1DrawPanel(bar, panel, rect);
    };
}

void TForm1::BuildMenus() {
    MainMenu1 = menuBar();
    MainMenu1->setObjectName("MainMenu1");

    File1 = MainMenu1->addMenu(QStringLiteral("&File"));
    File1->setObjectName("File1");
    NewSearch1 = AddItem(File1, "NewSearch1", QStringLiteral("&New Search"));
    N1 = AddSeparator(File1, "N1");
    Exit1 = AddItem(File1, "Exit1", QStringLiteral("&Exit"));

    Actions1 = MainMenu1->addMenu(QStringLiteral("&Actions"));
    Actions1->setObjectName("Actions1");
    Search1 = AddItem(Actions1, "Search1", QStringLiteral("&Search"));
    Replace1 = AddItem(Actions1, "Replace1", QStringLiteral("&Replace"));
    PreviewReplace1 = AddItem(Actions1, "PreviewReplace1", QStringLiteral("&Preview Replace..."));
    UndoLastReplace1 = AddItem(Actions1, "UndoLastReplace1", QStringLiteral("&Undo Last Replace"));
    N3 = AddSeparator(Actions1, "N3");
    Clear2 = AddItem(Actions1, "Clear2", QStringLiteral("&Clear"));
    RunSelected1 = AddItem(Actions1, "RunSelected1", QStringLiteral("&View"));
    ShowMatches2 = AddItem(Actions1, "ShowMatches2", QStringLiteral("Show &Matches"));
    RemoveSelected2 = AddItem(Actions1, "RemoveSelected2", QStringLiteral("Remo&ve Selected"));
    StopSearch2 = AddItem(Actions1, "StopSearch2", QStringLiteral("S&top Search"));
    N2 = AddSeparator(Actions1, "N2");
    SetLimitSize1 = AddItem(Actions1, "SetLimitSize1", QStringLiteral("Set &Limit Size"));

    // Options of the search itself.
    SearchOptions1 = MainMenu1->addMenu(QStringLiteral("Search &Options"));
    SearchOptions1->setObjectName("SearchOptions1");
    FileNames1 = AddItem(SearchOptions1, "FileNames1", QStringLiteral("File &Names..."));
    SkipVersionControlFolders1 = AddItem(SearchOptions1, "SkipVersionControlFolders1",
                                         QStringLiteral("Skip &Version-Control Folders"));
    SkipVersionControlFolders1->setCheckable(true);
    SkipVersionControlFolders1->setChecked(false);
    RegularExpression1 =
        AddItem(SearchOptions1, "RegularExpression1", QStringLiteral("&Regular Expression"));
    RegularExpression1->setCheckable(true);
    RegularExpression1->setChecked(false);

    StringReplaceOptions1 = MainMenu1->addMenu(QStringLiteral("&String Replace Options"));
    StringReplaceOptions1->setObjectName("StringReplaceOptions1");
    CaseSensitive1 =
        AddItem(StringReplaceOptions1, "CaseSensitive1", QStringLiteral("&Case Sensitive"));
    CaseSensitive1->setCheckable(true);
    CaseSensitive1->setChecked(false);
    ReplaceAll1 = AddItem(StringReplaceOptions1, "ReplaceAll1", QStringLiteral("&Replace All"));
    ReplaceAll1->setCheckable(true);
    ReplaceAll1->setChecked(true);

    Help1 = MainMenu1->addMenu(QStringLiteral("&Help"));
    Help1->setObjectName("Help1");
    Help2 = AddItem(Help1, "Help2", QStringLiteral("&Help"));

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    Clear1 = AddItem(PopupMenu1, "Clear1", QStringLiteral("&Clear"));
    View1 = AddItem(PopupMenu1, "View1", QStringLiteral("&View"));
    ShowMatches1 = AddItem(PopupMenu1, "ShowMatches1", QStringLiteral("Show &Matches"));
    RemoveSelected1 = AddItem(PopupMenu1, "RemoveSelected1", QStringLiteral("Remove &Selected"));
    StopSearch1 = AddItem(PopupMenu1, "StopSearch1", QStringLiteral("S&top Search"));

    for (QMenu* menu : {File1, Actions1, SearchOptions1, StringReplaceOptions1, Help1, PopupMenu1})
        ApplyAcceleratorRule(menu);
}

void TForm1::ConnectHandlers() {
    // Each connection runs its handler through Guarded, so an error that escapes a handler is
    // shown in the error box and the event loop goes on.
    // While the Search command walks its folder, a command other than Stop and Exit does
    // nothing (TakesCommand).
    auto onClick = [this](QPushButton* button, void (TForm1::*handler)()) {
        connect(button, &QPushButton::clicked, this, [this, handler] {
            if (TakesCommand(handler)) Guarded([this, handler] { (this->*handler)(); });
        });
    };
    onClick(Button1, &TForm1::Button1Click);
    onClick(Button2, &TForm1::Button2Click);
    onClick(Button3, &TForm1::Button3Click);

    auto onTrigger = [this](QAction* action, void (TForm1::*handler)()) {
        connect(action, &QAction::triggered, this, [this, handler] {
            if (TakesCommand(handler)) Guarded([this, handler] { (this->*handler)(); });
        });
    };
    onTrigger(NewSearch1, &TForm1::NewSearch1Click);
    onTrigger(Exit1, &TForm1::Exit1Click);
    onTrigger(Search1, &TForm1::Search1Click);
    onTrigger(Replace1, &TForm1::Replace1Click);
    onTrigger(PreviewReplace1, &TForm1::PreviewReplace1Click);
    onTrigger(UndoLastReplace1, &TForm1::UndoLastReplace1Click);
    connect(Actions1, &QMenu::aboutToShow, this, [this] { UpdateUndoItem(); });
    onTrigger(Clear2, &TForm1::Clear2Click);
    onTrigger(RunSelected1, &TForm1::RunSelected1Click);
    onTrigger(ShowMatches2, &TForm1::ShowMatches2Click);
    onTrigger(RemoveSelected2, &TForm1::RemoveSelected2Click);
    onTrigger(StopSearch2, &TForm1::StopSearch2Click);
    onTrigger(SetLimitSize1, &TForm1::SetLimitSize1Click);
    onTrigger(FileNames1, &TForm1::FileNames1Click);
    onTrigger(Help2, &TForm1::Help2Click);
    onTrigger(Clear1, &TForm1::Clear1Click);
    onTrigger(View1, &TForm1::View1Click);
    onTrigger(ShowMatches1, &TForm1::ShowMatches1Click);
    onTrigger(RemoveSelected1, &TForm1::RemoveSelected1Click);
    onTrigger(StopSearch1, &TForm1::StopSearch1Click);

    // Qt flips a checkable item's mark before it reports the trigger; the handler is the one
    // place that toggles, so the automatic flip is undone first.
    auto onToggle = [this](QAction* action, void (TForm1::*handler)()) {
        connect(action, &QAction::triggered, this, [this, action, handler](bool checked) {
            Guarded([this, action, handler, checked] {
                action->setChecked(!checked);
                if (TakesCommand(handler)) (this->*handler)();
            });
        });
    };
    onToggle(CaseSensitive1, &TForm1::CaseSensitive1Click);
    onToggle(ReplaceAll1, &TForm1::ReplaceAll1Click);
    onToggle(SkipVersionControlFolders1, &TForm1::SkipVersionControlFolders1Click);
    onToggle(RegularExpression1, &TForm1::RegularExpression1Click);

    connect(ListView1->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (!Walking) Guarded([this, column] { ListView1ColumnClick(column); });
    });
    ListView1->OnDblClick = [this] {
        if (!Walking) Guarded([this] { ListView1DblClick(); });
    };
    connect(ListView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PopupMenu1->popup(ListView1->viewport()->mapToGlobal(at));
    });

    for (QLineEdit* edit : {Edit2, Edit3, Edit4}) edit->installEventFilter(this);
    for (QWidget* owner : std::initializer_list<QWidget*>{MainMenu1, Button1, Button2, Button3})
        owner->installEventFilter(this);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Shortcut) {
        // Alt+S is both "&Search" and the menu bar's "&String Replace Options". Qt leaves such
        // a key to neither (it only moves the focus); the button's letter wins, as it does on
        // the desktop this tool comes from.
        const auto* shortcut = static_cast<QShortcutEvent*>(event);
        if (shortcut->isAmbiguous()) {
            for (QPushButton* button : {Button1, Button2, Button3}) {
                if (button->isVisible() && button->isEnabled() &&
                    shortcut->key() == QKeySequence::mnemonic(button->text())) {
                    button->click();
                    return true;
                }
            }
        }
    }
    if (event->type() == QEvent::KeyPress &&
        (watched == Edit2 || watched == Edit3 || watched == Edit4)) {
        const auto* keyEvent = static_cast<QKeyEvent*>(event);
        QChar key;
        if (keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter)
            key = QChar(13);
        else if (!keyEvent->text().isEmpty())
            key = keyEvent->text().front();
        if (!key.isNull() && !Walking) {
            Guarded([&] {
                if (watched == Edit2)
                    Edit2KeyPress(key);
                else if (watched == Edit3)
                    Edit3KeyPress(key);
                else
                    Edit4KeyPress(key);
            });
        }
        // The key goes on to the edit box's normal handling in every case.
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::ShowHandlerError(std::exception_ptr error) noexcept {
    try {
        ShowException(this, error);
    } catch (...) {
        // The error box itself failed; there is nothing left to tell the user with.
    }
}

void TForm1::showEvent(QShowEvent* event) {
    if (!Placed) {
        Placed = true;
        PlaceOnDesktop();
    }
    QMainWindow::showEvent(event);
}

// Centred on the rectangle all screens span together, never left of or above it. Runs as the
// window first shows, when its frame is known (where the window system tells it that early).
void TForm1::PlaceOnDesktop() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect desktop = screen->virtualGeometry();
    const QSize outer = frameGeometry().size();
    const int left = desktop.left() + desktop.width() / 2 - outer.width() / 2;
    const int top = desktop.top() + desktop.height() / 2 - outer.height() / 2;
    move(std::max(left, desktop.left()), std::max(top, desktop.top()));
}

// After the controls have followed their anchors: the panels, the progress bar and Label6
// follow the new width.
void TForm1::FormResize() {
    // Panel 1 is StatusPanel1Width wide, or wider for a status text that needs it, as far as
    // panel 0 keeps LeastProgressWidth.
    const int panel1 = std::max(
        StatusPanel1Width,
        std::min(StatusTextWidth + StatusGripWidth(), StatusBar1->width() - LeastProgressWidth));
    StatusBar1->SetPanelWidth(0, StatusBar1->width() - panel1);
    StatusBar1->SetPanelWidth(1, panel1);
    ProgressBar1->resize(StatusBar1->PanelWidth(0), ProgressBar1->height());
    Label6->resize(CheckBox1->x() - Label6RightGap - Label6->x(), Label6->height());
}

int TForm1::StatusGripWidth() const {
    return StatusBar1->width() - StatusBar1->PanelWidth(0) - StatusBar1->PanelRect(1).width();
}

// Panel 0 paints nothing itself: the progress bar covers it, reaching one pixel beyond it at
// the left, top and bottom.
void TForm1::StatusBar1DrawPanel(TStatusBar* statusBar, int panel, const QRect& rect) {
    if (panel != 0) return;
    ProgressBar1->setGeometry(rect.left() - 1, rect.top() - 1, statusBar->PanelWidth(0),
                              rect.height() + 2);
}

const CodePage& TForm1::NarrowCodePage() const { return CodePage::System(); }

int TForm1::ProgressPosition() const { return std::max(ProgressBar1->Position(), 0); }

void TForm1::SetProgressPosition(int position) {
    // Like a native progress bar, a position beyond the range stops at its end.
    ProgressBar1->SetPosition(std::clamp(position, 0, std::max(ProgressBar1->maximum(), 0)));
}

void TForm1::SetProgressMax(int maximum) {
    const int position = ProgressPosition();
    ProgressBar1->SetRangeAndPosition(0, maximum, std::clamp(position, 0, std::max(maximum, 0)));
}

void TForm1::SetTotalFilesCaption(const std::u16string& caption) {
    Label4->setText(ToQString(caption));
    Label4->adjustSize();
    NotifyCounterChanged(static_cast<CounterLabel*>(Label4));
    Changed |= ChangedLabel4;
}

void TForm1::SetCurrentFileCaption(const std::u16string& caption) {
    Label6->setText(ToQString(caption));
    NotifyCounterChanged(static_cast<CounterLabel*>(Label6));
    Changed |= ChangedLabel6;
}

void TForm1::SetStatusText(const std::u16string& text) {
    const QString shown = ToQString(text);
    StatusBar1->SetPanelText(1, shown);
    ++StatusTextWrites;
    // Every usual status text fits panel 1 (FitCaptions); a longer one (why an expression is
    // refused) widens it over the progress bar, which is idle then, until a text that fits.
    const int advance = StatusBar1->fontMetrics().horizontalAdvance(shown);
    const int width = advance + 2 * StatusTextIndent;
    const int wanted = width + StatusGripWidth() > StatusPanel1Width ? width : 0;
    if (wanted != StatusTextWidth) {
        StatusTextWidth = wanted;
        FormResize();
    }
    // What does not fit even so is elided; the whole text is then the bar's tool tip.
    StatusBar1->setToolTip(
        StatusBar1->PanelRect(1).width() - 2 * StatusTextIndent < advance ? shown : QString());
    Changed |= ChangedStatus;
}

int TForm1::RowCount() const { return ListView1->RowCount(); }

void TForm1::AppendRow(const std::u16string& number, const std::u16string& path,
                       const std::u16string& count) {
    ListView1->AppendRow(number, path, count, RowSearchTag);
    Changed |= ChangedRows;
}

// A forced repaint paints everything in the window that waits to be painted, the result list
// included; the list's new rows are laid out first, so that they are painted once, laid out,
// and the event loop finds no layout and paint of the list left to do. The progress bar is
// brought up to the run's position here (see TProgressBar).
void TForm1::RepaintNow() {
    if (!LastForcedRepaint.isValid() || LastForcedRepaint.nsecsElapsed() >= FrameNanoseconds) {
        RepaintChanged();
        return;
    }
    if (!FrameEndRepaint->isActive()) {
        const qint64 left = FrameNanoseconds - LastForcedRepaint.nsecsElapsed();
        FrameEndRepaint->start(static_cast<int>(std::max<qint64>(left / 1'000'000, 0)));
    }
}

void TForm1::RepaintChanged() {
    FrameEndRepaint->stop();
    const int changed = std::exchange(Changed, 0);
    if (changed & ChangedRows) ListView1->LayOutAddedRows();
    ProgressBar1->Flush();
    if (changed & ChangedLabel4) Label4->repaint();
    if (changed & ChangedLabel6) Label6->repaint();
    if (changed & ChangedStatus) StatusBar1->repaint(StatusBar1->PanelRect(1));
    LastForcedRepaint.start();
}

void TForm1::ForceRepaint() {
    FrameEndRepaint->stop();
    if (std::exchange(Changed, 0) & ChangedRows) ListView1->LayOutAddedRows();
    ProgressBar1->Flush();
    repaint();
    LastForcedRepaint.start();
}

bool TForm1::ReplaceAllChecked() const { return ReplaceAll1->isChecked(); }

bool TForm1::CaseSensitiveChecked() const { return CaseSensitive1->isChecked(); }

bool TForm1::RegexChecked() const { return RegularExpression1->isChecked(); }
