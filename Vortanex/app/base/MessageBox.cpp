/*
 * Maps a Windows-style message-box style word onto a ui::Ask and shows it through the ui prompter:
 * the low four bits pick the buttons, the next four the icon, and bits 8 to 11 the default
 * button's index. Plain, rich-text and custom-button boxes all pass through show, which returns
 * the prompter's answer, or -1 when asking throws. EndMessageBox sends a custom box to
 * ui::askAtTheEnd instead. The MsgBox helpers fix the caption and style for common cases.
 */
#include "app/base/MessageBox.h"

#include "app/base/LogWriter.h"
#include "ui/prompter.h"

namespace {

ui::Buttons buttonsOf(unsigned style)
{
    // Only the low nibble holds the button set; any value not listed here gives a single OK
    // button.
    switch (style & 0xFu) {
    case MsgOkCancel:
        return ui::Buttons::OkCancel;
    case MsgAbortRetryIgnore:
        return ui::Buttons::AbortRetryIgnore;
    case MsgYesNoCancel:
        return ui::Buttons::YesNoCancel;
    case MsgYesNo:
        return ui::Buttons::YesNo;
    case MsgRetryCancel:
        return ui::Buttons::RetryCancel;
    default:
        return ui::Buttons::Ok;
    }
}

// The count bounds the default-button index in show; a custom box takes its count from its own
// button list instead.
int buttonCount(ui::Buttons buttons)
{
    switch (buttons) {
    case ui::Buttons::Ok:
        return 1;
    case ui::Buttons::AbortRetryIgnore:
    case ui::Buttons::YesNoCancel:
        return 3;
    default:
        return 2;
    }
}

ui::Icon iconOf(unsigned style)
{
    // The icon sits in bits 4 to 7, apart from the buttons, so this switch and the button switch
    // read independent fields.
    switch (style & 0xF0u) {
    case MsgIconError:
        return ui::Icon::Error;
    case MsgIconQuestion:
        return ui::Icon::Question;
    case MsgIconWarning:
        return ui::Icon::Warning;
    case MsgIconInformation:
        return ui::Icon::Information;
    default:
        return ui::Icon::None;
    }
}

int show(ui::Ask ask, unsigned style, int count, bool endsOwn = false)
{
    // A default button past the last one falls back to the first, as a
    // Windows box does.
    const int wanted = static_cast<int>((style >> 8) & 0xFu);
    // For example, 2 in bits 8 to 11 on a two-button box gives wanted 2, which is not below count
    // 2, so index 0 becomes the default.
    ask.defaultIndex = wanted < count ? wanted : 0;
    try {
        if (endsOwn)
            return ui::askAtTheEnd(ask);
        return ui::prompter().ask(ask);
    } catch (...) {
        // The log lock is not held here, so logging cannot deadlock.
        WriteLog(0, "Exception in MyMessageBox.");
        return -1;
    }
}

} // namespace

namespace {

int showText(std::string_view text, bool richText, std::string_view caption, unsigned style)
{
    ui::Ask ask;
    ask.text = text;
    ask.richText = richText;
    ask.caption = caption;
    ask.icon = iconOf(style);
    ask.buttons = buttonsOf(style);
    const int count = buttonCount(ask.buttons);
    return show(std::move(ask), style, count);
}

} // namespace

int MyMessageBox(std::string_view text, std::string_view caption, unsigned style)
{
    return showText(text, false, caption, style);
}

int MyMessageBox(const RichBoxText& text, std::string_view caption, unsigned style)
{
    return showText(text.html, true, caption, style);
}

namespace {

int showCustom(std::string_view text, std::string_view caption, unsigned style,
               const std::vector<std::pair<std::string, int>>& buttons, bool endsOwn)
{
    ui::Ask ask;
    ask.text = text;
    ask.caption = caption;
    ask.icon = iconOf(style);
    ask.buttons = ui::Buttons::Custom;
    ask.custom = buttons;
    // The custom list's length is the count, so a default index past the last custom button falls
    // back to the first.
    return show(std::move(ask), style, static_cast<int>(buttons.size()), endsOwn);
}

} // namespace

int MyMessageBox(std::string_view text, std::string_view caption, unsigned style,
                 const std::vector<std::pair<std::string, int>>& buttons)
{
    return showCustom(text, caption, style, buttons, false);
}

int EndMessageBox(std::string_view text, std::string_view caption, unsigned style,
                  const std::vector<std::pair<std::string, int>>& buttons)
{
    return showCustom(text, caption, style, buttons, true);
}

int MsgBoxStyle(std::string_view text, unsigned style)
{
    return MyMessageBox(text, kProductCaption, style);
}

int MsgBoxOk(std::string_view text)
{
    return MyMessageBox(text, kProductCaption, MsgOk);
}

int MsgBoxInfo(std::string_view text)
{
    return MyMessageBox(text, kProductCaption, MsgOk | MsgIconInformation);
}

int MsgBoxInfoCaption(std::string_view text, std::string_view caption)
{
    return MyMessageBox(text, caption, MsgOk | MsgIconInformation);
}

int MsgBoxUpdateResponse(std::string_view text)
{
    return MyMessageBox(text, "Update response", MsgOk | MsgIconInformation);
}
