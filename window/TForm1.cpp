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
#include <QTimer>
#include <algorithm>
#include <initializer_list>
#include <utility>

#include "AnchorLayout.h"
#include "ApplicationIcon.h"
#include "ErrorBox.h"
#include "IntegerText.h"
#include "MenuAccelerators.h"
#include "NumberFormat.h"
#include "TListView.h"
#include "TProgressBar.h"
#include "TStatusBar.h"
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
// Panel 1 of the status bar (the status text) is this wide; panel 0 takes the rest.
constexpr int StatusPanelWidth = 100;
// Label6 ends this far left of CheckBox1's left edge, less its own left of 208.
constexpr int Label6RightGap = 215;
// The shortest time between two forced repaints during a run: one frame.
constexpr qint64 FrameNanoseconds = 16'000'000;

const QColor Navy(0, 0, 128);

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

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int left, int top) {
    auto* label = new QLabel(parent);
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

void MakeNavy(QLabel* label) {
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, Navy);
    label->setPalette(colours);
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
    return QStringLiteral("Orvanta v1.3 (File Size Limit Set to ") + shownLimit + u')';
}

QString DefaultLimitCaption(const QString& limitText) {
    return LimitCaption(ToQString(FormatGrouped(StrToIntDef(ToWide(limitText), 524288))));
}

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    Form1 = this;
    InstallWindowSynchronize();
    setObjectName("Form1");
    setWindowIcon(ApplicationIcon());
    setFont(WindowFont());

    // 1. The window with its controls, menus and settings.
    auto* client = new QWidget(this);
    client->setObjectName("ClientArea");
    client->resize(ClientWidth, ClientHeight);
    client->setMinimumSize(ClientWidth, ClientHeight);
    setCentralWidget(client);
    BuildControls(client);
    BuildMenus();
    resize(ClientWidth, ClientHeight + MainMenu1->heightForWidth(ClientWidth));

    // 2. The progress bar moves into the status bar, over panel 0.
    ProgressBar1->setParent(StatusBar1);
    ProgressBar1->show();

    // 3. The panel widths.
    StatusBar1->SetPanelWidth(0, StatusBar1->width() - StatusPanelWidth);
    StatusBar1->SetPanelWidth(1, StatusPanelWidth);

    // 4. The fields.
    SortAscending = true;
    SearchBusy = 0;
    SearchRunning = 0;
    SizeLimitText = QStringLiteral("524288");
    ReplaceBusy = 0;
    ReplaceRunning = 0;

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

void TForm1::BuildControls(QWidget* client) {
    Label1 = MakeLabel(client, "Label1", QStringLiteral("Folder :"), 8, 12);
    Edit1 = MakeEdit(client, "Edit1", QRect(48, 8, 365, 21));
    Edit1->setText(QStringLiteral("/"));  // the root of the system, as "C:\" is on Windows
    Button2 = MakeButton(client, "Button2", QStringLiteral("..."), QRect(421, 6, 27, 25));

    ListView1 = new TListView(client);
    ListView1->setObjectName("ListView1");
    ListView1->setGeometry(8, 40, 440, 93);
    ListView1->setHeaderLabels(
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
    Label4 = MakeLabel(client, "Label4", QStringLiteral("0"), 72, 228);
    MakeNavy(Label4);
    Label5 = MakeLabel(client, "Label5", QStringLiteral("Current File :"), 144, 228);
    Label6 = MakeLabel(client, "Label6", QStringLiteral("0"), 208, 228);
    Label6->resize(129, 13);  // a fixed width, kept by FormResize
    MakeNavy(Label6);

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
    N3 = AddSeparator(Actions1, "N3");
    Clear2 = AddItem(Actions1, "Clear2", QStringLiteral("&Clear"));
    RunSelected1 = AddItem(Actions1, "RunSelected1", QStringLiteral("&View"));
    RemoveSelected2 = AddItem(Actions1, "RemoveSelected2", QStringLiteral("Remo&ve Selected"));
    StopSearch2 = AddItem(Actions1, "StopSearch2", QStringLiteral("S&top Search"));
    N2 = AddSeparator(Actions1, "N2");
    SetLimitSize1 = AddItem(Actions1, "SetLimitSize1", QStringLiteral("Set &Limit Size"));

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
    RemoveSelected1 = AddItem(PopupMenu1, "RemoveSelected1", QStringLiteral("Remove &Selected"));
    StopSearch1 = AddItem(PopupMenu1, "StopSearch1", QStringLiteral("S&top Search"));

    for (QMenu* menu : {File1, Actions1, StringReplaceOptions1, Help1, PopupMenu1})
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
    onTrigger(Clear2, &TForm1::Clear2Click);
    onTrigger(RunSelected1, &TForm1::RunSelected1Click);
    onTrigger(RemoveSelected2, &TForm1::RemoveSelected2Click);
    onTrigger(StopSearch2, &TForm1::StopSearch2Click);
    onTrigger(SetLimitSize1, &TForm1::SetLimitSize1Click);
    onTrigger(Help2, &TForm1::Help2Click);
    onTrigger(Clear1, &TForm1::Clear1Click);
    onTrigger(View1, &TForm1::View1Click);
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
    StatusBar1->SetPanelWidth(0, StatusBar1->width() - StatusPanelWidth);
    StatusBar1->SetPanelWidth(1, StatusPanelWidth);
    ProgressBar1->resize(StatusBar1->PanelWidth(0), ProgressBar1->height());
    Label6->resize(CheckBox1->x() - Label6RightGap, Label6->height());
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
    Changed |= ChangedLabel4;
}

void TForm1::SetCurrentFileCaption(const std::u16string& caption) {
    Label6->setText(ToQString(caption));
    Changed |= ChangedLabel6;
}

void TForm1::SetStatusText(const std::u16string& text) {
    StatusBar1->SetPanelText(1, ToQString(text));
    Changed |= ChangedStatus;
}

int TForm1::RowCount() const { return ListView1->topLevelItemCount(); }

void TForm1::AppendRow(const std::u16string& number, const std::u16string& path,
                       const std::u16string& count) {
    // The texts are set one by one: a list of them would be one more allocation per row.
    auto* row = new QTreeWidgetItem();
    row->setText(0, ToQString(number));
    row->setText(1, ToQString(path));
    row->setText(2, ToQString(count));
    // A row is never a parent: saying so spares the list a look-up per row each time it lays
    // out its rows, which it does after every append.
    row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
    ListView1->addTopLevelItem(row);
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
