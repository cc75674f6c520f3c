/*
 * Runs message boxes and the sign-on dialogs as text prompts: server text passes through
 * PrintableText on its way out, lines come back through FInput, and the answers are put into an
 * exchange object whose button methods are then called. The exchange decides whether an answer is
 * accepted; the loops here repeat until it reports CloseRequested. A missing line (nullopt)
 * cancels or closes the exchange and leaves the loop, since asking again at the end of input would
 * never finish. The dialog methods return true on cancel too, so the outcome has to be read from
 * the exchange.
 */
#include "TerminalUserInterface.h"

#include "TerminalText.h"

#include "signon/Division.h"
#include "signon/SignonExchange.h"
#include "signon/VerifyCodeChange.h"

namespace zevra::rpc {

namespace {

struct Button {
    int id;
    QString label; // the answer typed: its first letter, or the whole word
};

// An empty list means there is nothing to ask, and MessageBox then returns IDOK without reading.
// Within one set the labels need different first letters, because a single letter is accepted as
// an answer and the first match wins.
QList<Button> ButtonsOf(unsigned flags) {
    switch (flags & mb::TYPEMASK) {
    case mb::OKCANCEL:
        return {{mb::IDOK, QStringLiteral("ok")}, {mb::IDCANCEL, QStringLiteral("cancel")}};
    case mb::YESNOCANCEL:
        return {{mb::IDYES, QStringLiteral("yes")},
                {mb::IDNO, QStringLiteral("no")},
                {mb::IDCANCEL, QStringLiteral("cancel")}};
    case mb::YESNO:
        return {{mb::IDYES, QStringLiteral("yes")}, {mb::IDNO, QStringLiteral("no")}};
    default:
        return {};
    }
}

// Empty for any other icon, which leaves the caption of the message unchanged.
QString KindOf(unsigned flags) {
    switch (flags & mb::ICONMASK) {
    case mb::ICONERROR:
        return QStringLiteral("error");
    case mb::ICONWARNING:
        return QStringLiteral("warning");
    default:
        return {};
    }
}

} // namespace

QString DivisionNotAskedText(const QStringList& items) {
    QStringList shown;
    for (const QString& item : items)
        shown << PrintableText(item);
    // The count goes in before the names, so a "%1" inside a division name is not taken for a
    // placeholder.
    return QStringLiteral("zevra-rpc: a division must be chosen to sign on (the server lists %1: %2), "
                          "and standard input is not a terminal, so it cannot be asked; run zevra-rpc "
                          "from a terminal and choose the division from the list it shows\n")
        .arg(items.size())
        .arg(shown.join(QStringLiteral(", ")));
}

TerminalUserInterface::TerminalUserInterface(int input, std::FILE* output)
    : FInput(input, output), FOutput(output) {}

int TerminalUserInterface::MessageBox(const QString& text, const QString& caption, unsigned flags) {
    QString head = PrintableText(caption);
    const QString kind = KindOf(flags);
    // The kind is added only where the caption does not already say it: "Error" with the error
    // icon stays "Error", "Sign-on" with the warning icon becomes "Sign-on (warning)", and an
    // empty caption becomes "warning".
    if (!kind.isEmpty() && head.compare(kind, Qt::CaseInsensitive) != 0)
        head = head.isEmpty() ? kind : head + QStringLiteral(" (") + kind + u')';
    QString body = PrintableText(text);
    // Exactly one line break is added below, so those the text ends with are dropped to avoid
    // blank lines before the prompt.
    while (body.endsWith(u'\n'))
        body.chop(1);
    WriteText(FOutput, (head.isEmpty() ? QString() : head + QStringLiteral(": ")) + body + u'\n');

    const QList<Button> buttons = ButtonsOf(flags);
    if (buttons.isEmpty())
        return mb::IDOK;
    // One value serves three cases: no terminal, end of input, and Enter on an empty line. It is
    // shown in capitals, so a yes/no question with IDNO as its default prompts "[yes/NO] ".
    const int fallback = mb::DefaultAnswer(flags);
    if (!FInput.IsTerminal())
        return fallback;
    QStringList labels;
    for (const Button& b : buttons)
        labels << (b.id == fallback ? b.label.toUpper() : b.label);
    const QString prompt = u'[' + labels.join(u'/') + QStringLiteral("] ");
    for (;;) {
        const std::optional<QString> answer = FInput.ReadLine(prompt);
        if (!answer)
            return fallback;
        const QString a = answer->trimmed().toLower();
        if (a.isEmpty())
            return fallback;
        // The answer is already trimmed and in lower case, so " Y" and "YES" both match "yes".
        // Anything else, such as "ye", matches no button and the prompt is shown again.
        for (const Button& b : buttons)
            if (a == b.label || a == b.label.left(1))
                return b.id;
    }
}

bool TerminalUserInterface::RunSignonWindow(SignonExchange& exchange) {
    if (FCodesGiven) {
        // Nobody pressed Cancel: the sign-on ends without a reason of this window's, and the
        // reason already given (refused codes, a division not chosen) stands.
        exchange.CloseByTitleBar();
        return true;
    }
    if (!FInput.IsTerminal()) {
        // Codes are typed by a person only; a pipe or a file never gives them.
        WriteText(FOutput, QStringLiteral("zevra-rpc: standard input is not a terminal; set ") +
                               QStringLiteral("ZEVRA_ACCESS_VERIFY to sign on without one\n"));
        exchange.btnCancelClick();
        return true;
    }
    QString shown = PrintableText(exchange.IntroText().join(u'\n'));
    if (!shown.isEmpty() && !shown.endsWith(u'\n'))
        shown += u'\n';
    shown += QStringLiteral("Server: ") + PrintableText(exchange.ServerText()) +
             QStringLiteral("  Volume: ") + PrintableText(exchange.VolumeText()) + QStringLiteral("  UCI: ") +
             PrintableText(exchange.UciText()) + QStringLiteral("  Port: ") +
             PrintableText(exchange.PortText()) + u'\n';
    if (!exchange.BindNotice().isEmpty())
        shown += PrintableText(exchange.BindNotice()) + u'\n';
    // Written once, ahead of the loop: after a refusal only the two prompts come back, not the
    // introduction.
    WriteText(FOutput, shown);

    while (!exchange.CloseRequested()) {
        const std::optional<QString> access = FInput.ReadHidden(QStringLiteral("Access Code: "));
        if (!access) {
            exchange.btnCancelClick();
            break;
        }
        const std::optional<QString> verify = FInput.ReadHidden(QStringLiteral("Verify Code: "));
        if (!verify) {
            exchange.btnCancelClick();
            break;
        }
        // Neither code reaches the exchange until both have been read, so input that ends at the
        // second prompt cancels without handing over the first.
        exchange.SetAccessCode(*access);
        exchange.SetVerifyCode(*verify);
        exchange.btnOkClick();
        (void)exchange.TakeFocusAccessCode(); // the next round asks for the access code first anyway
    }
    return true;
}

void TerminalUserInterface::ShowSignonNotice(const QString& noticeText, const QString& connectionText) {
    QString shown = PrintableText(noticeText);
    if (!shown.isEmpty() && !shown.endsWith(u'\n'))
        shown += u'\n';
    if (!connectionText.isEmpty())
        shown += PrintableText(connectionText) + u'\n';
    WriteText(FOutput, shown);
}

bool TerminalUserInterface::RunDivisionDialog(DivisionExchange& exchange) {
    const QStringList& items = exchange.Items();
    if (!FInput.IsTerminal()) {
        WriteText(FOutput, DivisionNotAskedText(items));
        exchange.btnCancelClick();
        return true;
    }
    QString menu = DivisionExchange::Caption() + QStringLiteral(": ") + DivisionExchange::Heading() + u'\n';
    // The menu counts from 1 and ItemIndex from 0: with ItemIndex 1 the second line starts "*2) ".
    // An index outside the list marks no line.
    for (int i = 0; i < items.size(); ++i)
        menu += QString(QChar(i == exchange.ItemIndex() ? u'*' : u' ')) + QString::number(i + 1) +
                QStringLiteral(") ") + PrintableText(items.at(i)) + u'\n';
    WriteText(FOutput, menu);

    const QString prompt =
        QStringLiteral("Division (1-%1, Enter for the marked one, ? for help, q to cancel): ")
            .arg(items.size());
    while (!exchange.CloseRequested()) {
        const std::optional<QString> line = FInput.ReadLine(prompt);
        if (!line) {
            exchange.btnCancelClick();
            break;
        }
        const QString answer = line->trimmed();
        if (answer.isEmpty()) {
            // Enter leaves the item index alone and confirms the item the exchange holds.
            exchange.btnOKClick();
        } else if (answer == u'?') {
            exchange.btnHelpClick();
        } else if (answer.compare(QLatin1String("q"), Qt::CaseInsensitive) == 0) {
            exchange.btnCancelClick();
        } else {
            bool ok = false;
            const int number = answer.toInt(&ok, 10);
            // With five items "3" selects index 2. "0", "6", letters and numbers too large for an
            // int all fail this test, leave the index untouched and lead back to the prompt.
            if (ok && number >= 1 && number <= items.size()) {
                exchange.SetItemIndex(number - 1);
                exchange.btnOKClick();
            } else {
                WriteText(FOutput, QStringLiteral("Type a number from 1 to %1.\n").arg(items.size()));
            }
        }
    }
    return true;
}

bool TerminalUserInterface::RunVerifyCodeChange(VCEditExchange& exchange) {
    if (!FInput.IsTerminal()) {
        exchange.CloseByTitleBar();
        return true;
    }
    WriteText(FOutput, VCEditExchange::Caption() + u'\n');
    // Each round asks only for fields that are empty. When the exchange clears just the
    // confirmation after OK, the next round asks for that alone and keeps the other codes.
    while (!exchange.CloseRequested()) {
        if (exchange.OldVCEnabled() && exchange.OldVC().isEmpty()) {
            const std::optional<QString> old = FInput.ReadHidden(QStringLiteral("Old verify code: "));
            if (!old) {
                exchange.CloseByTitleBar();
                break;
            }
            exchange.SetOldVC(*old);
        }
        if (exchange.NewVC().isEmpty()) {
            std::optional<QString> code = FInput.ReadHidden(QStringLiteral("New verify code: "));
            // Handled before SetNewVC, so a question mark is never stored as the code; help can be
            // asked for repeatedly.
            while (code && *code == u'?') {
                exchange.btnHelpClick();
                code = FInput.ReadHidden(QStringLiteral("New verify code: "));
            }
            if (!code) {
                exchange.CloseByTitleBar();
                break;
            }
            exchange.SetNewVC(*code);
            // Stands in for leaving the input field, so it has to follow SetNewVC and come before
            // the confirmation is asked.
            exchange.edtNewVCExit();
        }
        if (exchange.ConfirmVC().isEmpty()) {
            const std::optional<QString> confirm =
                FInput.ReadHidden(QStringLiteral("Confirm new verify code: "));
            if (!confirm) {
                exchange.CloseByTitleBar();
                break;
            }
            exchange.SetConfirmVC(*confirm);
        }
        // An entry left empty is passed on as well; if the exchange then stays open, the field is
        // still empty and is asked for again.
        exchange.btnOKClick();
        (void)exchange.TakeFocus();
    }
    return true;
}

} // namespace zevra::rpc
