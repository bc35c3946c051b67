/*
 * Builds the flight-plan panel's widgets, keeps them and the one FlightPlan in step, and turns
 * button, menu and server events into calls on the plan's free functions. Mask boxes write their
 * field on every change, the airport and date boxes only when the user leaves them, and each
 * button hands the plan to ChargePlan, PrepareFiling, ModifyPlan or DeletePlan, then rewrites the
 * boxes and calls stateChanged. ApplyPanelState derives every colour, read-only flag and label
 * from PanelStateOf and from date_rejected_, the only display state the panel keeps besides
 * charge_pending_. The constructor must build before it binds, since binding connects the pointers
 * that building sets.
 */
#include "flightplan/PlanPanel.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPalette>
#include <QSignalBlocker>
#include <memory>

#include "core/Text.h"
#include "flightplan/PlanDates.h"

namespace tavoro {
namespace {

const QColor kLockedColour(255, 255, 0);       // yellow: the plan is filed
const QColor kRejectedColour(255, 0, 0);       // red: the date was refused
const QColor kActiveLabelColour(0, 255, 255);  // aqua

// Where ListBox2 and Memo1 end: they keep this margin to the panel's right edge.
constexpr int kRightMargin = 512 - 136 - 368;

// The caption gets no width: adjustSize sizes the label to its text. The panel becomes the parent,
// so Qt deletes the label with it.
QLabel* label(QWidget& panel, const char* name, const QString& caption, int x, int y) {
    auto* widget = new QLabel(caption, &panel);
    widget->setObjectName(name);
    widget->move(x, y);
    widget->adjustSize();
    return widget;
}

// Line edits share the fixed height of 21 pixels; only position and width vary.
QLineEdit* edit(QWidget& panel, const char* name, int x, int y, int width) {
    auto* widget = new QLineEdit(&panel);
    widget->setObjectName(name);
    widget->setGeometry(x, y, width, 21);
    return widget;
}

// Same geometry as a line edit; the mask string goes to MaskEdit's constructor unchanged.
MaskEdit* maskEdit(QWidget& panel, const char* name, const char* mask, int x, int y, int width) {
    auto* widget = new MaskEdit(mask, &panel);
    widget->setObjectName(name);
    widget->setGeometry(x, y, width, 21);
    return widget;
}

// Buttons are 17 pixels high, shorter than the boxes.
QPushButton* button(QWidget& panel, const char* name, const QString& caption, int x, int y,
                    int width) {
    auto* widget = new QPushButton(caption, &panel);
    widget->setObjectName(name);
    widget->setGeometry(x, y, width, 17);
    return widget;
}

// Sets one colour of a widget's palette, only when it differs: applying the state on every
// repaint must not make the widgets repaint again.
void setColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    if (widget->palette().color(role) == colour) {
        return;
    }
    // setPalette replaces the whole palette, so the widget's current one is copied and only the
    // one role changed.
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

// One template serves QLineEdit, MaskEdit and QPlainTextEdit, which all have isReadOnly and
// setReadOnly; like setColour it touches the widget only on a real change.
template <typename Box>
void setReadOnly(Box* box, bool read_only) {
    if (box->isReadOnly() != read_only) {
        box->setReadOnly(read_only);
    }
}

void setShown(QWidget* widget, bool shown) {
    // isHidden equal to the wanted visibility means the two differ: hidden and wanted shown gives
    // true == true, so setVisible(true); visible and wanted shown gives false == true, so nothing.
    if (widget->isHidden() == shown) {
        widget->setVisible(shown);
    }
}

}  // namespace

// The binding is a child of the panel, so it is deleted with it. ApplyPanelState runs last so the
// boxes start locked or unlocked from the plan's flags rather than all editable.
PlanPanel::PlanPanel(QWidget& panel, FlightPlan& plan, PlanPanelServices services)
    : QObject(&panel), Panel_FP(panel), plan_(plan), services_(std::move(services)) {
    build();
    bind();
    ApplyPanelState();
}

void PlanPanel::build() {
    QWidget& p = Panel_FP;
    // A lowered bevel, 3 pixels wide.
    if (auto* frame = qobject_cast<QFrame*>(&p)) {
        frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        frame->setLineWidth(3);
    }
    // 512 is also the width kRightMargin is worked out from: 512 - 136 - 368 leaves 8 pixels to
    // the right of the list and the comment box.
    p.setMinimumSize(512, 290);
    // The panel was drawn for an 11-pixel font of Arial's width: its captions fit their
    // places with it, where a wider font would run them into the boxes.
    QFont font = p.font();
    // The panel's own family comes last, so a family is still named when none of the others is
    // installed.
    font.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "Arial", "Liberation Sans",
                      "Nimbus Sans", "Helvetica", font.family()});
    font.setPixelSize(11);
    p.setFont(font);

    Label_titre = label(p, "Label_titre", "Titre:", 16, 4);
    Label13 = label(p, "Label13", "Depart:", 8, 24);
    Edit_depart = edit(p, "Edit_depart", 48, 24, 50);
    Label14 = label(p, "Label14", "Destination:", 112, 24);
    Edit_dest = edit(p, "Edit_dest", 176, 24, 50);
    CheckBox_ifr = new QCheckBox("IFR", &p);
    CheckBox_ifr->setObjectName("CheckBox_ifr");
    CheckBox_ifr->setGeometry(248, 24, 41, 17);
    CheckBox_ifr->setAutoFillBackground(true);
    Label15 = label(p, "Label15", "Alternate:", 320, 24);
    Edit_alternate = edit(p, "Edit_alternate", 376, 24, 50);
    Label_alt = label(p, "Label_alt", "FL:", 8, 56);
    MaskEdit_fl = maskEdit(p, "MaskEdit_fl", "000;1;_", 24, 56, 25);
    Label16 = label(p, "Label16", "vitesse", 54, 56);
    MaskEdit_vitesse = maskEdit(p, "MaskEdit_vitesse", "000;1;_", 90, 56, 31);
    ListBox2 = new QListWidget(&p);
    ListBox2->setObjectName("ListBox2");
    ListBox2->setGeometry(136, 48, 368, 73);
    ListBox2->setToolTip("click droit pour entrez la route");
    Label17 = label(p, "Label17", "date", 16, 96);
    Edit_date = edit(p, "Edit_date", 56, 88, 65);
    Label18 = label(p, "Label18", "Zulu", 16, 120);
    MaskEdit_act = maskEdit(p, "MaskEdit_act", "!90:00;0;_", 72, 112, 49);
    Memo1 = new QPlainTextEdit(&p);
    Memo1->setObjectName("Memo1");
    Memo1->setGeometry(136, 128, 368, 41);
    Memo1->setToolTip("commentaires");
    // One empty line, as the box was drawn: filing an untouched box sends one blank.
    Memo1->setPlainText("\n");
    Label19 = label(p, "Label19", "time enroute", 8, 160);
    MaskEdit_enroute = maskEdit(p, "MaskEdit_enroute", "!90:00;1;_", 72, 152, 49);
    Label20 = label(p, "Label20", "time fuel", 8, 184);
    MaskEdit_fuel = maskEdit(p, "MaskEdit_fuel", "!90:00;1;_", 72, 176, 49);
    Button_charge = button(p, "Button_charge", "charger un plan FSX", 136, 176, 105);
    Button_sup = button(p, "Button_sup", "supprimer le plan", 248, 176, 97);
    Button_modif = button(p, "Button_modif", "modifier le plan", 360, 176, 89);
    Button_envoi = button(p, "Button_envoi", "Envoi du plan", 136, 200, 81);
    Label_fpdepose = label(p, "Label_fpdepose", "Deposé", 144, 224);
    Label_fpdepose->setAutoFillBackground(true);
    // Coloured now but hidden: ApplyPanelState shows it only while the plan is locked.
    setColour(Label_fpdepose, QPalette::Window, kLockedColour);
    Label_fpdepose->hide();
    Label_fpactif = label(p, "Label_fpactif", "plan de vol Actif", 136, 248);
    Label_fpactif->setAutoFillBackground(true);
    setColour(Label_fpactif, QPalette::Window, kActiveLabelColour);
    Label_fpactif->hide();

    // Parented to the route list; the list's context-menu request pops it up.
    PopupMenu_route = new QMenu(ListBox2);
    PopupMenu_route->setObjectName("PopupMenu_route");
    supprimer1 = PopupMenu_route->addAction("supprimer le point");
    supprimer1->setObjectName("supprimer1");
    insrer1 = PopupMenu_route->addAction("insérer un point");
    insrer1->setObjectName("insrer1");
    ajouter1 = PopupMenu_route->addAction("ajouter un point");
    ajouter1->setObjectName("ajouter1");
    entrerlaroute1 = PopupMenu_route->addAction("entrer la route");
    entrerlaroute1->setObjectName("entrerlaroute1");
    // With a custom policy a right click emits customContextMenuRequested instead of opening Qt's
    // default menu.
    ListBox2->setContextMenuPolicy(Qt::CustomContextMenu);
}

void PlanPanel::bind() {
    // Every box mirrors its field: typed or written by the system.
    const std::pair<MaskEdit*, std::string FlightPlan::*> masked[] = {
        {MaskEdit_fl, &FlightPlan::cruise_level}, {MaskEdit_vitesse, &FlightPlan::speed},
        {MaskEdit_act, &FlightPlan::actual_time}, {MaskEdit_enroute, &FlightPlan::time_enroute},
        {MaskEdit_fuel, &FlightPlan::time_fuel},
    };
    // Each lambda captures its own member pointer by value, so the five boxes write five different
    // fields of plan_.
    for (const auto& each : masked) {
        std::string FlightPlan::*field = each.second;
        connect(each.first, &MaskEdit::valueChanged, this,
                [this, field](const QString& value) { plan_.*field = FromDisplay(value); });
        // kIncompleteMaskMessage comes from an included header; the field is not touched here.
        connect(each.first, &MaskEdit::incompleteOnExit, this,
                [this] { message(kIncompleteMaskMessage); });
    }
    // Also when the system changes the check; setting the state it has runs nothing.
    connect(CheckBox_ifr, &QCheckBox::toggled, this, &PlanPanel::CheckBox_ifrClick);
    // The casts give the initializer list one element type. Only these four boxes are watched for
    // leaving; the mask boxes write on each change instead.
    for (QWidget* box : {static_cast<QWidget*>(Edit_depart), static_cast<QWidget*>(Edit_dest),
                         static_cast<QWidget*>(Edit_alternate), static_cast<QWidget*>(Edit_date)}) {
        box->installEventFilter(this);
    }
    Panel_FP.installEventFilter(this);

    // popup takes screen coordinates, while the signal gives a point in the list's own
    // coordinates.
    connect(ListBox2, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu_route->popup(ListBox2->mapToGlobal(at)); });
    connect(supprimer1, &QAction::triggered, this, &PlanPanel::supprimer1Click);
    connect(insrer1, &QAction::triggered, this, &PlanPanel::insrer1Click);
    connect(ajouter1, &QAction::triggered, this, &PlanPanel::ajouter1Click);
    connect(entrerlaroute1, &QAction::triggered, this, &PlanPanel::entrerlaroute1Click);

    connect(Button_charge, &QPushButton::clicked, this, &PlanPanel::Button_chargeClick);
    connect(Button_envoi, &QPushButton::clicked, this, &PlanPanel::Button_envoiClick);
    connect(Button_modif, &QPushButton::clicked, this, &PlanPanel::Button_modifClick);
    connect(Button_sup, &QPushButton::clicked, this, &PlanPanel::Button_supClick);
}

// It returns the base result, so no event is consumed: resizing and focus go on as usual, the
// handlers only run beside them.
bool PlanPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &Panel_FP && event->type() == QEvent::Resize) {
        // The route list and the comment box stretch with the panel's width.
        const int width = Panel_FP.width() - kRightMargin - ListBox2->x();
        // For a panel 600 pixels wide: 600 - 8 - 136 = 456 pixels for both the list and the
        // comment box.
        ListBox2->resize(width, ListBox2->height());
        Memo1->resize(width, Memo1->height());
    }
    if (event->type() == QEvent::FocusOut) {
        // A window or menu taking the focus is not the user leaving the box.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            if (watched == Edit_depart) {
                Edit_departExit();
            } else if (watched == Edit_dest) {
                Edit_destExit();
            } else if (watched == Edit_alternate) {
                Edit_alternateExit();
            } else if (watched == Edit_date) {
                Edit_dateExit();
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void PlanPanel::ApplyPanelState() {
    const PanelState state = PanelStateOf(plan_);
    // The application's palette for the box's class, not the box's own, so an unlocked box goes
    // back to the default base colour after having been yellow.
    const QColor window = QApplication::palette(Edit_depart).color(QPalette::Base);
    const QColor colour = state.locked ? kLockedColour : window;
    for (QLineEdit* box : {Edit_depart, Edit_dest}) {
        setColour(box, QPalette::Base, colour);
        setReadOnly(box, state.locked);
    }
    // The route only takes the colour: its menu still edits it.
    setColour(ListBox2, QPalette::Base, colour);
    // The casts let the mask boxes share the loop with the alternate box; they take the same
    // colour and lock.
    for (QLineEdit* box : {Edit_alternate, static_cast<QLineEdit*>(MaskEdit_fl),
                           static_cast<QLineEdit*>(MaskEdit_vitesse)}) {
        setColour(box, QPalette::Base, colour);
        setReadOnly(box, state.locked);
    }
    // Priority for the date box: locked gives yellow, otherwise a refused date gives red,
    // otherwise the default colour.
    setColour(Edit_date, QPalette::Base,
              state.locked ? kLockedColour : (date_rejected_ ? kRejectedColour : window));
    setReadOnly(Edit_date, state.locked);
    for (MaskEdit* box : {MaskEdit_act, MaskEdit_enroute, MaskEdit_fuel}) {
        setColour(box, QPalette::Base, colour);
        setReadOnly(box, state.locked);
    }
    setColour(Memo1, QPalette::Base, colour);
    setReadOnly(Memo1, state.locked);
    // The check box fills its background from the Window role, since autoFillBackground was set on
    // it when built.
    setColour(CheckBox_ifr, QPalette::Window, colour);
    // Enabled equal to locked means the state is wrong: a locked plan disables the check box, an
    // unlocked one enables it.
    if (CheckBox_ifr->isEnabled() == state.locked) {
        CheckBox_ifr->setEnabled(!state.locked);
    }
    setShown(Label_fpdepose, state.locked);
    // The active label follows its own flag, independent of the lock.
    setShown(Label_fpactif, state.active_shown);
}

// The repaint applies the state once more; the setters skip unchanged values, so the second pass
// changes nothing.
void PlanPanel::stateChanged() {
    ApplyPanelState();
    if (services_.repaint) {
        services_.repaint();
    }
}

QDate PlanPanel::today() const {
    // Falls back to the system date when no today service is set.
    return services_.today ? services_.today() : QDate::currentDate();
}

void PlanPanel::message(std::string_view text) {
    // Without a message service the text is dropped silently.
    if (services_.show_message) {
        services_.show_message(ToDisplay(text));
    }
}

// Only the box shows today: the plan's departure_date is written by Edit_dateExit, not here.
void PlanPanel::FormShow() {
    Edit_date->setText(ToDisplay(FormatPlanDate(today(), services_.locale)));
    setDateRejected(false);
}

void PlanPanel::setDateRejected(bool rejected) {
    date_rejected_ = rejected;
    ApplyPanelState();
}

// One row per route point in order, so a row index is also an index into route_points, which
// selectedPoint relies on.
void PlanPanel::showRoute() {
    ListBox2->clear();
    for (const std::string& point : plan_.route_points) {
        ListBox2->addItem(ToDisplay(point));
    }
}

// The date box and the comment box are left as they are.
void PlanPanel::showLoadedPlan(PlanFileForm form) {
    Label_titre->setText(ToDisplay(plan_.title));
    Label_titre->adjustSize();
    Edit_depart->setText(ToDisplay(plan_.departure));
    Edit_dest->setText(ToDisplay(plan_.destination));
    // The XML form has no alternate: its box keeps what it shows.
    if (form != PlanFileForm::Xml) {
        Edit_alternate->setText(ToDisplay(plan_.alternate));
    }
    // setChecked emits toggled only when the check changes, and CheckBox_ifrClick then writes 'I'
    // or 'V' back into the rules.
    CheckBox_ifr->setChecked(plan_.flight_rules == "I");
    MaskEdit_fl->setValue(ToDisplay(plan_.cruise_level));
    MaskEdit_vitesse->setValue(ToDisplay(plan_.speed));
    MaskEdit_act->setValue(ToDisplay(plan_.actual_time));
    MaskEdit_enroute->setValue(ToDisplay(plan_.time_enroute));
    MaskEdit_fuel->setValue(ToDisplay(plan_.time_fuel));
    showRoute();
    // Filing becomes possible once a plan has been shown.
    Button_envoi->setEnabled(true);
}

void PlanPanel::Button_chargeClick() {
    // A click while the simulator read is pending does nothing.
    if (charge_pending_) {
        return;
    }
    if (!services_.read_simulator) {
        // No read service: the load goes on at once, without the simulator's answer.
        charge(std::nullopt);
        return;
    }
    // The simulator may be slow to answer: the load goes on when its answer comes, and
    // the window answers meanwhile.
    charge_pending_ = true;
    services_.read_simulator(kSimulatorPlanPathOffset, kSimulatorPlanPathSize,
                             [this](const SimulatorRead& answer) {
                                 // Cleared before charge runs, so a click during the load can ask
                                 // again.
                                 charge_pending_ = false;
                                 charge(answer);
                             });
}

void PlanPanel::charge(const std::optional<SimulatorRead>& simulator_answer) {
    PlanLoadSources sources;
    sources.config = services_.config;
    sources.plan_folder = services_.plan_folder;
    sources.working_folder = services_.working_folder;
    sources.choose_file = services_.choose_file;
    if (simulator_answer) {
        // The answer already received stands in for the read: offset and size are ignored and the
        // same answer returned.
        sources.read_simulator = [&simulator_answer](std::uint32_t, std::uint32_t) {
            return *simulator_answer;
        };
    }
    sources.show_status = [this](const std::string& text) {
        if (services_.show_status) {
            // Load status goes to status-bar panel 1.
            services_.show_status(1, ToDisplay(text));
        }
    };
    const ChargeResult result = ChargePlan(plan_, sources);
    // A load stopped by a bad altitude has already set the fields read before it.
    if (result.load &&
        (result.load->loaded() || result.load->status == PlanLoadStatus::ConversionFailed)) {
        showLoadedPlan(result.load->form);
    }
    // Boxes first, then the configuration warning, then the error, then the lock state.
    if (result.config_unwritable && services_.config_unwritable) {
        services_.config_unwritable();
    }
    if (const std::optional<std::string> error = result.error(); error && services_.show_error) {
        services_.show_error(ToDisplay(*error));
    }
    if (result.state_changed) {
        stateChanged();
    }
}

void PlanPanel::Button_envoiClick() {
    FilingInput input;
    // No identity gives an empty model, for PrepareFiling to judge.
    input.atc_model = services_.identity ? services_.identity->atc_model : std::string();
    // Without a login service the user counts as not logged in.
    input.logged_in = services_.logged_in && services_.logged_in();
    input.memo_text = FromDisplay(Memo1->toPlainText());
    input.today = today();
    input.locale = services_.locale;
    // PrepareFiling may already have written remarks, defaults and the date into the plan; the
    // plan counts as filed only later, in FilingAcknowledged.
    const FilingPreparation prepared = PrepareFiling(plan_, input);
    if (prepared.refusal) {
        message(*prepared.refusal);
        return;
    }
    // A missing send service counts as a failed send: the failure message shows and the date box
    // turns red.
    if (!services_.send_plan || !services_.send_plan(prepared.values)) {
        message(kFilingFailedMessage);
        setDateRejected(true);
        return;
    }
    showInSimulator(std::string(kPlanSentText));
}

void PlanPanel::showInSimulator(const std::string& text) {
    if (!services_.show_in_simulator) {
        return;
    }
    services_.show_in_simulator(text, [this](const std::optional<std::string>& failure) {
        // Failures of the simulator text go to status-bar panel 0; success shows nothing.
        if (failure && services_.show_status) {
            services_.show_status(0, ToDisplay(*failure));
        }
    });
}

void PlanPanel::Button_modifClick() {
    // stateChanged unlocks the boxes if ModifyPlan cleared the flag.
    ModifyPlan(plan_);
    stateChanged();
}

void PlanPanel::Button_supClick() {
    // The boxes empty at once. Clearing the simulator's path may take the simulator's
    // time: its outcome shows when it comes, after the boxes when it comes at once.
    struct Outcome {
        // Shared with the callback, which may run after this method has returned.
        bool boxes_emptied = false;
        // The outer optional tells whether the callback came before the boxes were emptied; the
        // inner one holds its failure. An answer at once with no failure leaves early engaged but
        // empty, and show then prints nothing.
        std::optional<std::optional<StatusText>> early;
    };
    auto outcome = std::make_shared<Outcome>();
    const auto show = [this](const std::optional<StatusText>& failure) {
        if (failure && services_.show_status) {
            services_.show_status(failure->panel, ToDisplay(failure->text));
        }
    };
    DeletePlan(plan_, services_.write_simulator,
               [this, outcome, show](const std::optional<StatusText>& failure) {
                   // An answer arriving at once is held, so its status never shows before the
                   // boxes are empty.
                   if (!outcome->boxes_emptied) {
                       outcome->early = failure;
                       return;
                   }
                   show(failure);
                   // A late answer needs its own stateChanged: the one at the end of this method
                   // has already run.
                   stateChanged();
               });
    Label_titre->clear();
    Edit_depart->clear();
    Edit_dest->clear();
    Edit_alternate->clear();
    {
        // The emptied box reads back as three blanks, which its change handler would file
        // as the level: the level stays empty, as the delete left it.
        const QSignalBlocker unheard(MaskEdit_fl);
        MaskEdit_fl->setValue("");
    }
    // These boxes show what DeletePlan left in the plan rather than being emptied.
    MaskEdit_vitesse->setValue(ToDisplay(plan_.speed));
    MaskEdit_act->setValue(ToDisplay(plan_.actual_time));
    MaskEdit_enroute->setValue(ToDisplay(plan_.time_enroute));
    MaskEdit_fuel->setValue(ToDisplay(plan_.time_fuel));
    ListBox2->clear();
    // Emptied, not the one blank line the box is built with, so filing it untouched then sends no
    // remark.
    Memo1->clear();
    outcome->boxes_emptied = true;
    if (outcome->early) {
        show(*outcome->early);
    }
    stateChanged();
}

void PlanPanel::CheckBox_ifrClick() {
    // assign replaces the whole string with the one letter.
    plan_.flight_rules.assign(1, CheckBox_ifr->isChecked() ? 'I' : 'V');
}

void PlanPanel::airportExit(QLineEdit* box, std::string FlightPlan::*field) {
    // A read-only box cannot have been changed: the record keeps what the box shows.
    if (box->isReadOnly()) {
        return;
    }
    // The value written into the plan is put back into the box, so both show the same text.
    plan_.*field = UpperCaseLetters(FromDisplay(box->text()));
    box->setText(ToDisplay(plan_.*field));
}

void PlanPanel::Edit_departExit() {
    airportExit(Edit_depart, &FlightPlan::departure);
}

void PlanPanel::Edit_destExit() {
    airportExit(Edit_dest, &FlightPlan::destination);
}

void PlanPanel::Edit_alternateExit() {
    airportExit(Edit_alternate, &FlightPlan::alternate);
}

void PlanPanel::Edit_dateExit() {
    // A locked box cannot have been changed, and checking it would paint over its yellow.
    if (Edit_date->isReadOnly()) {
        return;
    }
    // CheckPlanDate compares the text with today's date in the panel's locale.
    const CheckedDate checked =
        CheckPlanDate(FromDisplay(Edit_date->text()), services_.locale, today());
    switch (checked.check) {
        case DateCheck::NotADate:
            message(kInvalidDateMessage);
            setDateRejected(true);
            break;
        case DateCheck::Past:
            setDateRejected(true);
            message(kPastDateMessage);
            break;
        case DateCheck::Accepted:
            setDateRejected(false);
            // Only an accepted date reaches the plan; a refused one leaves the plan's date
            // unchanged.
            plan_.departure_date = checked.date;
            break;
    }
}

std::optional<std::size_t> PlanPanel::selectedPoint() const {
    const QListWidgetItem* item = ListBox2->currentItem();
    // A current item that is not selected counts as no selection.
    if (!item || !item->isSelected()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(ListBox2->row(item));
}

void PlanPanel::routeEdited(const RouteEditResult& result) {
    // The message shows before the list is rebuilt.
    if (result.message) {
        message(*result.message);
    }
    if (result.changed) {
        showRoute();
    }
}

void PlanPanel::supprimer1Click() {
    // The selection is passed as a function, so it is read only when the edit asks for it.
    routeEdited(DeleteRoutePoint(plan_, [this] { return selectedPoint(); }));
}

void PlanPanel::insrer1Click() {
    routeEdited(InsertRoutePoint(
        plan_, [this] { return selectedPoint(); }, services_.enter_line));
}

void PlanPanel::ajouter1Click() {
    routeEdited(AppendRoutePoint(plan_, services_.enter_line));
}

void PlanPanel::entrerlaroute1Click() {
    routeEdited(EnterRoute(plan_, services_.enter_line));
}

void PlanPanel::tous1Click() {
    // The window opens even when not logged in; the query is sent only when logged in.
    if (services_.open_filed_plans) {
        services_.open_filed_plans("Plans de vol déposés");
    }
    if (services_.logged_in && services_.logged_in() && services_.query_filed_plans) {
        services_.query_filed_plans(std::nullopt);
    }
}

void PlanPanel::pardate1Click() {
    if (!services_.enter_line) {
        return;
    }
    // Today's date is the text offered in the entry box.
    const std::optional<std::string> entered =
        services_.enter_line({std::string("FP déposés"_cp1252), 170, 120, "Entrez la date",
                              FormatPlanDate(today(), services_.locale)});
    // A cancelled entry stops here with no message.
    if (!entered) {
        return;
    }
    // An invalid or past date shows its message and opens nothing; an accepted one is not stored
    // in the plan.
    switch (CheckPlanDate(*entered, services_.locale, today()).check) {
        case DateCheck::NotADate:
            message(kInvalidDateMessage);
            return;
        case DateCheck::Past:
            message(kPastDateMessage);
            return;
        case DateCheck::Accepted:
            break;
    }
    if (services_.open_filed_plans) {
        services_.open_filed_plans("Plans de vol déposés au " + ToDisplay(*entered));
    }
    // The date goes as the user typed it.
    if (services_.logged_in && services_.logged_in() && services_.query_filed_plans) {
        services_.query_filed_plans(*entered);
    }
}

void PlanPanel::FilingAcknowledged(const FieldList& fields) {
    // The plan is acknowledged even when the line has no text for the simulator.
    const std::optional<std::string> text = AcknowledgeFiling(plan_, fields);
    if (text) {
        showInSimulator(*text);
    }
    // Runs either way, so the boxes lock as the plan becomes filed.
    stateChanged();
}

void PlanPanel::OwnFiledPlan(const FieldList& fields) {
    const ServerCopyResult result = ApplyServerCopy(plan_, fields, services_.locale, today());
    // A short copy changed nothing in the plan, so the boxes stay as they are.
    if (result.outcome == ServerCopyOutcome::TooShort) {
        return;
    }
    // The boxes in the order of the copy's fields: the rules, the speed and the departure
    // come before the date, which may stop the copy.
    CheckBox_ifr->setChecked(plan_.flight_rules == "I");
    MaskEdit_vitesse->setValue(ToDisplay(plan_.speed));
    Edit_depart->setText(ToDisplay(plan_.departure));
    if (result.outcome == ServerCopyOutcome::DateUnreadable) {
        return;
    }
    Edit_date->setText(ToDisplay(result.date_text));
    // Set without repainting: stateChanged at the end applies it with the rest.
    date_rejected_ = false;
    MaskEdit_act->setValue(ToDisplay(plan_.actual_time));
    MaskEdit_fl->setValue(ToDisplay(plan_.cruise_level));
    Edit_dest->setText(ToDisplay(plan_.destination));
    MaskEdit_enroute->setValue(ToDisplay(plan_.time_enroute));
    MaskEdit_fuel->setValue(ToDisplay(plan_.time_fuel));
    Edit_alternate->setText(ToDisplay(plan_.alternate));
    // The comment box shows the plan's remarks from the copy.
    Memo1->setPlainText(ToDisplay(plan_.comments));
    showRoute();
    stateChanged();
}

void PlanPanel::FiledPlanListed(const FieldList& fields) {
    // A line of fewer than 18 fields gives nothing, and no line is listed.
    if (const std::optional<std::string> line = ListedPlanLine(fields);
        line && services_.list_filed_plan) {
        services_.list_filed_plan(ToDisplay(*line));
    }
}

}  // namespace tavoro
