/*
 * A feedback dialog: a one-to-five star rating, a comment box and a call-back tick box. Submit
 * trims the comment and checks it against refused characters and words. It then builds a
 * '|'-separated request and runs the hooks' send function on a DialogExchange worker. The reply
 * returns to handleReply on the form, which on a valid "811" answer passes the formatted text to
 * the hooks' showAnswer and closes with 1. The hooks also supply the lock check, the picture path
 * and the broker's web address. paintEvent draws the logo and the photo into the areas of two
 * static placeholders.
 */
#include "app/CDlgFeedBack.h"

#include "app/DialogExchange.h"

#include "app/base/ActivityStamp.h"
#include "app/base/AppSettings.h"
#include "app/base/FixedText.h"
#include "app/base/LogWriter.h"
#include "app/base/MessageBox.h"
#include "app/base/SessionRecord.h"
#include "app/base/TextFormat.h"
#include "frame/FrameUtilities.h"
#include "frame/ProfileButtons.h"
#include "frame/UserPopupText.h"
#include "orders/TsloOrder.h"

#include "ui/command_bar.h"
#include "server/InternetErrors.h"

#include <QAbstractButton>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <cmath>

namespace dlg_feed_back_detail {
namespace {

// The star buttons use consecutive ids starting at kFirstStar. The rating runs from 0, meaning
// none chosen, to this count.
constexpr int kStars = 5;
// The side length both of the drawn star bitmap and of the buttons' icon size, so icons are shown
// at their drawn size.
constexpr int kStarPixels = 22;

// Characters that would break the request (its separators) or that the
// broker's side refuses; line breaks are refused with them.
constexpr const char* kRefusedCharacters = "*#;'&|~^\r\n";
// Shown to the user in place of the raw set above, so it has to list the same characters.
constexpr const char* kRefusedCharactersText = "* # ; ' & | ~ ^ and line breaks";
// Words the broker's side refuses, case-sensitive, in the order searched.
constexpr const char* kRefusedWords[] = {"BENCHMARK", "LOAD_FILE", "IDENTIFIED", "PRIVILEGES", "INJECTON", "SLEEP",
                                         "INJECTION", "SCHEMA",    "HOST_NAME",  "EXEC",       "--"};

ui::FormSpec feedbackSpec()
{
    using ui::ControlKind;
    ui::FormSpec spec;
    spec.templateId = CDlgFeedBack::kTemplateId;
    spec.name = "CDlgFeedBack";
    spec.caption = "Feedback";
    spec.width = 236;
    spec.height = 150;
    spec.controls = {
        {CDlgFeedBack::kLogo, ControlKind::Static, "", {6, 4, 120, 22}},
        {CDlgFeedBack::kPhoto, ControlKind::Static, "", {196, 4, 34, 22}},
        {-1, ControlKind::Label, "How would you rate us?", {6, 30, 150, 9}},
    };
    // The five stars sit 20 units apart at x = 6, 26, 46, 66 and 86, each 18 units wide.
    for (int i = 0; i < kStars; ++i)
        spec.controls.push_back({CDlgFeedBack::kFirstStar + i, ControlKind::Button, "", {6 + i * 20, 40, 18, 16}});
    spec.controls.push_back({CDlgFeedBack::kRatingWord, ControlKind::Label, "", {112, 44, 100, 10}});
    spec.controls.push_back({CDlgFeedBack::kComment, ControlKind::MultiLine, "", {6, 60, 224, 50}});
    spec.controls.push_back({CDlgFeedBack::kCallMeBack, ControlKind::Check, "Call Me back", {6, 114, 100, 10}});
    spec.controls.push_back({1, ControlKind::DefaultButton, "&Submit", {128, 130, 48, 14}});
    spec.controls.push_back({2, ControlKind::Button, "&Cancel", {182, 130, 48, 14}});
    return spec;
}

// Builds a ten-point outline that alternates between the outer and inner radius every 36 degrees,
// starting straight up at -90 degrees. With 22 pixels, the centre is 11, the outer radius 9.5 and
// the inner radius about 3.99. The 0.8 offset moves the shape slightly down. A filled star gets a
// gold fill and a darker outline; an empty one gets only a grey outline.
QIcon starIcon(bool filled)
{
    QPixmap pm(kStarPixels, kStarPixels);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath star;
    const double c = kStarPixels / 2.0;
    const double outer = c - 1.5;
    const double inner = outer * 0.42;
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 == 0 ? outer : inner;
        const double a = -M_PI / 2 + i * M_PI / 5;
        const QPointF pt(c + r * std::cos(a), c + r * std::sin(a) + 0.8);
        if (i == 0)
            star.moveTo(pt);
        else
            star.lineTo(pt);
    }
    star.closeSubpath();
    p.setPen(QPen(filled ? QColor(0xC8, 0x8A, 0x00) : QColor(0x8A, 0x8A, 0x8A), 1.2));
    p.setBrush(filled ? QBrush(QColor(0xF5, 0xB3, 0x01)) : QBrush(Qt::NoBrush));
    p.drawPath(star);
    return QIcon(pm);
}

std::string trimmed(const std::string& s)
{
    const char* blanks = " \t\r\n\v\f";
    const size_t b = s.find_first_not_of(blanks);
    // A string made only of blanks gives an empty result. Otherwise "  ab \n" gives "ab".
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

// Fields split at '|', as the reply gives them.
std::vector<std::string> splitFields(const std::string& s)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t bar = s.find('|', start);
        // Always returns at least one field. An empty string gives one empty field, "a||b" gives
        // "a", "" and "b", and a trailing bar adds an empty last field.
        out.push_back(s.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            return out;
        start = bar + 1;
    }
}

// Draws image into place, whole and centred, its proportions kept.
void drawFitted(QPainter& p, const QRect& place, const QImage& image)
{
    if (image.isNull() || place.isEmpty())
        return;
    // A 200x100 image placed in a 120x22 area scales to 44x22, because height is the limit. It is
    // then drawn at (120 - 44) / 2 = 38 from the area's left edge, with no vertical offset.
    const QSize fitted = image.size().scaled(place.size(), Qt::KeepAspectRatio);
    const QRect target(place.x() + (place.width() - fitted.width()) / 2,
                       place.y() + (place.height() - fitted.height()) / 2, fitted.width(), fitted.height());
    p.drawImage(target, image);
}

} // namespace
} // namespace dlg_feed_back_detail

CDlgFeedBack::CDlgFeedBack(Hooks hooks, QWidget* parent)
    : ui::Form(dlg_feed_back_detail::feedbackSpec(), parent), m_hooks(std::move(hooks))
{
    // The form keeps the size its spec gives it and cannot be resized.
    setFixedSize(size());
    for (int i = 0; i < dlg_feed_back_detail::kStars; ++i) {
        const int rating = i + 1;
        onClick(kFirstStar + i, [this, rating] { OnStar(rating); });
        // Each star button gets its rating word as a tooltip, no border or background, and focus
        // only by Tab, so a click does not leave a focus frame.
        if (auto* b = qobject_cast<QAbstractButton*>(control(kFirstStar + i))) {
            b->setToolTip(QString::fromStdString(RatingWord(rating)));
            b->setIconSize(QSize(dlg_feed_back_detail::kStarPixels, dlg_feed_back_detail::kStarPixels));
            b->setFocusPolicy(Qt::TabFocus);
            b->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
        }
    }
    onClick(1, [this] { OnSubmit(); });
    onClick(2, [this] {
        if (isBusy())
            m_exchange->cancel();
        finish(2);
    });
    onChanged(kComment, [this] { limitComment(); });
    // While a send runs, every input and both buttons are greyed and the cursor shows busy.
    m_exchange = std::make_unique<DialogExchange>([this](bool busy) {
        setControlsEnabled(!busy);
        setCursor(busy ? Qt::BusyCursor : Qt::ArrowCursor);
    });
}

CDlgFeedBack::~CDlgFeedBack() = default;

std::string CDlgFeedBack::RatingWord(int rating)
{
    switch (rating) {
    case 1: return "Hated it";
    case 2: return "Disliked it";
    case 3: return "It's OK";
    case 4: return "Liked it";
    case 5: return "Loved it";
    // A rating of 0 or out of range gives empty text, which clears the rating label.
    default: return {};
    }
}

std::string CDlgFeedBack::CommentProblem(const std::string& comment)
{
    // Characters are checked first, so a comment with both problems gets the character message.
    // The word search is case-sensitive: "sleep" passes, "SLEEP" does not.
    if (comment.find_first_of(dlg_feed_back_detail::kRefusedCharacters) != std::string::npos)
        return formatText("Special Characters like %s not allowed.", dlg_feed_back_detail::kRefusedCharactersText);
    for (const char* word : dlg_feed_back_detail::kRefusedWords)
        if (comment.find(word) != std::string::npos)
            return "Invalid input. Please try again..";
    return {};
}

std::string CDlgFeedBack::BuildRequest(const std::string& userId, const std::string& sessionId, int rating,
                                       const std::string& infoText, const std::string& comment, bool callMeBack)
{
    // The comment can hold no '|', because CommentProblem refuses it before this is called. Rating
    // 4 with call-back ticked ends in "|4|<info>|<comment>|Y".
    return "ReportData=810|" + userId + "|" + sessionId + "|4|" + kBuildText + "|" + std::to_string(rating) + "|"
        + infoText + "|" + comment + "|" + (callMeBack ? "Y" : "N");
}

bool CDlgFeedBack::isBusy() const
{
    return m_exchange && m_exchange->busy();
}

bool CDlgFeedBack::StarFilled(int star) const
{
    // Stars are counted from 1, and the state comes from the "filled" property that OnStar sets. A
    // missing button counts as not filled.
    auto* b = qobject_cast<QAbstractButton*>(control(kFirstStar + star - 1));
    return b && b->property("filled").toBool();
}

void CDlgFeedBack::onInit()
{
    SetAccessTime();
    // A locked terminal closes the dialog with 2 before anything is loaded.
    if (m_hooks.locked && m_hooks.locked()) {
        MsgBoxInfo("Terminal is Locked. Pls Unlock to provide Feedback.");
        finish(2);
        return;
    }
    OnStar(0);
    if (auto* edit = qobject_cast<QPlainTextEdit*>(control(kComment)))
        edit->setPlaceholderText(QStringLiteral("Leave a comment..."));
    if (!LoadPngResource(m_logo, QStringLiteral("303")))
        WriteLog(1, "Loading Header Logo failed");
    const std::string path = m_hooks.picturePath ? m_hooks.picturePath() : std::string();
    // A missing path or an image that fails to load falls back to the default profile picture.
    // Either way the outcome is logged.
    if (path.empty() || !m_photo.load(QString::fromStdString(path))) {
        WriteLog(1, "Loading default image for Feedback");
        m_photo = ProfileButtons::DefaultPicture();
        if (m_photo.isNull())
            WriteLog(0, "Loaded default image failed for Feedback");
    }
    // Repaints so paintEvent draws the images loaded above.
    update();
}

void CDlgFeedBack::OnStar(int rating)
{
    // Values outside 0 to 5 become 0, meaning no rating. A rating of 3 fills the first three stars
    // and leaves two empty.
    m_rating = rating < 0 || rating > dlg_feed_back_detail::kStars ? 0 : rating;
    // The two icons are drawn once, on the first call, and shared by every star and every later
    // call.
    static const QIcon filled = dlg_feed_back_detail::starIcon(true);
    static const QIcon empty = dlg_feed_back_detail::starIcon(false);
    for (int i = 0; i < dlg_feed_back_detail::kStars; ++i) {
        if (auto* b = qobject_cast<QAbstractButton*>(control(kFirstStar + i))) {
            const bool on = i < m_rating;
            b->setIcon(on ? filled : empty);
            b->setProperty("filled", on);
            b->update();
        }
    }
    setText(kRatingWord, RatingWord(m_rating));
}

void CDlgFeedBack::limitComment()
{
    auto* edit = qobject_cast<QPlainTextEdit*>(control(kComment));
    if (!edit)
        return;
    const QString text = edit->toPlainText();
    // Longer text is cut to the limit. If setting the text fires the change handler again, that
    // call finds the text within the limit and returns. The cursor is moved to the end because
    // replacing the text does not keep it there.
    if (text.size() <= kCommentLimit)
        return;
    edit->setPlainText(text.left(kCommentLimit));
    edit->moveCursor(QTextCursor::End);
}

void CDlgFeedBack::setControlsEnabled(bool on)
{
    for (int i = 0; i < dlg_feed_back_detail::kStars; ++i)
        enable(kFirstStar + i, on);
    for (int id : {kComment, kCallMeBack, 1, 2})
        enable(id, on);
}

void CDlgFeedBack::OnSubmit()
{
    SetAccessTime();
    if (isBusy())
        return;
    // Everything is greyed before the checks. Each rejection re-enables the controls and reopens
    // the command bar's popup, because the message box may have closed it.
    setControlsEnabled(false);
    if (m_rating == 0) {
        MsgBoxOk("Please select rating.");
        setControlsEnabled(true);
        ui::CommandBar::reopenPopup(this);
        return;
    }
    const std::string comment = dlg_feed_back_detail::trimmed(text(kComment));
    if (const std::string problem = CommentProblem(comment); !problem.empty()) {
        MsgBoxOk(problem);
        setControlsEnabled(true);
        ui::CommandBar::reopenPopup(this);
        focus(kComment);
        return;
    }
    // The user and session ids come from fixed-size fields of the user record and are read as text
    // views. The whole request is written to the level-1 log.
    const std::string request = BuildRequest(std::string(FixedTextView(pv_user_info.user_id)),
                                             std::string(FixedTextView(pv_user_info.session_id)), m_rating,
                                             GetInfoText(), comment, checked(kCallMeBack));
    WriteLog(1, request);
    auto result = std::make_shared<std::pair<int, std::string>>(-1, std::string());
    // Only the send function is copied into the worker. The completion runs on the form and goes
    // through this.
    auto send = m_hooks.send;
    const bool started = m_exchange->run(
        [request, result, send](ExchangeCancel& cancel) {
            if (send)
                result->first = send(request, result->second, cancel);
        },
        [this, result] { handleReply(result->first, result->second); });
    // If no thread could start, the controls are re-enabled and the dialog stays open. The failure
    // only goes to the log, with no message to the user.
    if (!started) {
        WriteLog(0, "Feedback not sent: no thread for the request");
        setControlsEnabled(true);
    }
}

void CDlgFeedBack::handleReply(int http, const std::string& reply)
{
    WriteLog(1, formatText("Feedback reply [%d] : %s", http, reply.c_str()));
    // An HTTP failure is reported as such: its reply is always empty.
    if (http == 407) {
        MsgBoxOk("Proxy Authentication Failed");
        finish(2);
        return;
    }
    if (http != 200) {
        MsgBoxOk(InternetErrorText(http));
        finish(2);
        return;
    }
    if (reply.empty()) {
        MsgBoxOk("No response received from server");
        setControlsEnabled(true);
        ui::CommandBar::reopenPopup(this);
        return;
    }
    const std::vector<std::string> fields = dlg_feed_back_detail::splitFields(reply);
    // A reply of one or two fields closes the dialog with 2 and shows nothing.
    if (fields.size() <= 2) {
        finish(2);
        return;
    }
    // Fields counted from 1: the first is the reply code, the third its text.
    if (dlg_feed_back_detail::trimmed(fields[0]) != "811") {
        MsgBoxOk("Invalid response received from server");
        setControlsEnabled(true);
        ui::CommandBar::reopenPopup(this);
        return;
    }
    UserPopupFields popup;
    // The popup fields are filled in before FormatUserPopupText turns them into text. The dialog
    // closes with 1 whether or not a showAnswer hook is set.
    popup.kind = 6;
    popup.side = ' ';
    popup.text = fields[2];
    popup.address = m_hooks.brokerWebAddress ? m_hooks.brokerWebAddress() : std::string();
    popup.eventId = 6;
    if (m_hooks.showAnswer)
        m_hooks.showAnswer(FormatUserPopupText(popup), fields[2]);
    finish(1);
}

void CDlgFeedBack::paintEvent(QPaintEvent* event)
{
    // The base form is painted first, so the images appear above its background. The placeholders'
    // geometry only marks where they go.
    ui::Form::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (QWidget* logo = control(kLogo))
        dlg_feed_back_detail::drawFitted(p, logo->geometry(), m_logo);
    if (QWidget* photo = control(kPhoto))
        dlg_feed_back_detail::drawFitted(p, photo->geometry(), m_photo);
}
