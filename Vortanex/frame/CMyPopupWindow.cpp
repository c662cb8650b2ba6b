/*
 * Builds the look, timing, position and click action of a desktop popup. PopupLookFor maps an
 * event id to a caption and a five-colour set. PopupPosition picks a screen corner that stays
 * clear of a given rectangle. IsOpenableAddress screens the popup's address, and CMyPopupWindow
 * runs that check on each click before handing the address to the shell.
 */
#include "frame/CMyPopupWindow.h"

#include "app/base/LogWriter.h"

#include "pf/shell.h"

#include <cctype>

namespace {

constexpr uint32_t rgb(int r, int g, int b)
{
    // Packs red into the low byte, green into the next and blue into the third. For example,
    // rgb(247, 165, 65) gives 0x0041A5F7.
    return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16);
}

constexpr std::array<uint32_t, 5> kOfferColours = {rgb(247, 165, 65), rgb(0, 0, 0), rgb(247, 165, 65),
                                                   rgb(0, 0, 250), rgb(255, 0, 0)};

bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i])
            return false;
    return true;
}

} // namespace

PopupLook PopupLookFor(long eventId, std::string_view title)
{
    PopupLook look;
    look.hasColours = true;
    // Ids 1 to 3 have their own colours, while 0, -1 and 5 to 8 share kOfferColours. Any other id,
    // such as 4, falls to default with an empty caption and hasColours false.
    switch (eventId) {
    case 1:
        look.caption = "You have a new Fundamental Research Alert.";
        look.colours = {rgb(210, 229, 249), rgb(0, 0, 0), rgb(210, 229, 249), rgb(0, 0, 250), rgb(255, 0, 0)};
        break;
    case 2:
        look.caption = "You have a new Technical Research Alert.";
        look.colours = {rgb(210, 241, 158), rgb(0, 0, 0), rgb(225, 247, 189), rgb(0, 0, 250), rgb(255, 0, 0)};
        break;
    case 3:
        look.caption = "You have a new Derivative Research Alert.";
        look.colours = {rgb(237, 215, 182), rgb(0, 0, 0), rgb(237, 215, 182), rgb(0, 0, 250), rgb(255, 0, 0)};
        break;
    case 5:
        look.caption = "Morrowpick.";
        look.colours = kOfferColours;
        break;
    case 6:
        look.caption = "Feedback";
        look.colours = kOfferColours;
        break;
    case 7:
        // Id 7 takes its caption from the caller's title instead of a fixed text.
        look.caption = std::string(title);
        look.colours = kOfferColours;
        break;
    case 8:
        look.caption = "Brackenfolds";
        look.colours = kOfferColours;
        break;
    case 0:
    case -1:
        look.caption = "You have a new Alert.";
        look.colours = kOfferColours;
        break;
    default:
        look.hasColours = false;
        break;
    }
    return look;
}

int PopupAutoCloseMs(long eventId)
{
    return eventId == -1 ? 2000 : 15000;
}

QPoint PopupPosition(const QRect& screen, const QRect& avoid)
{
    // Example: a 1920x1080 screen at (0,0) gives right 1620 and bottom 870, so the first candidate
    // is (1620,870).
    constexpr int kWidth = 300, kHeight = 210; // the room a popup takes
    // The screen's area in desktop coordinates, as the form's: a second
    // screen, or a panel along the top or left, moves its corners.
    const int left = screen.x(), top = screen.y();
    const int right = left + screen.width() - kWidth, bottom = top + screen.height() - kHeight;
    const QPoint corners[] = {{right, bottom}, {left, bottom}, {right, top}, {left, top}};
    // A default (invalid) avoid rectangle skips the search, so the popup goes to the bottom right.
    if (avoid.isValid())
        for (const QPoint& at : corners)
            if (!QRect(at, QSize(kWidth, kHeight)).intersects(avoid))
                return at;
    return corners[0];
}

bool IsOpenableAddress(std::string_view address)
{
    size_t rest = 0;
    if (startsWithNoCase(address, "http://"))
        rest = 7;
    else if (startsWithNoCase(address, "https://"))
        rest = 8;
    else
        return false;
    if (address.size() <= rest || address[rest] == '/')
        return false;
    // Scans the whole address, not just the host. Bytes above DEL count as greater than ' ' and
    // pass.
    for (char c : address)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
            return false;
    return true;
}

CMyPopupWindow::CMyPopupWindow(const ui::ToastSpec& spec, std::string address, std::string linkText,
                               pf::Shell* shell, QWidget* owner)
    : ui::Toast(spec, owner), m_strURL(std::move(address)), m_strLinkText(std::move(linkText)), m_shell(shell)
{
    // The lambda keeps this, so the click handler lives only as long as the window.
    onClicked = [this] { OnClickLinkButton(); };
}

bool CMyPopupWindow::OnClickLinkButton()
{
    // The address is checked before the shell. A refused address is logged even when no shell was
    // given.
    if (!IsOpenableAddress(m_strURL)) {
        WriteLog(0, "Popup address refused (not http or https) : [" + m_strURL + "]");
        return false;
    }
    if (!m_shell)
        return false;
    return m_shell->openUrl(m_strURL, pf::ShowMode::Normal);
}
