#include "common/cipher/Scramble.h"

#include "platform/Exceptions.h"

#include <QRandomGenerator>
#include <cstdint>
#include <string_view>

namespace zevra {

namespace {

// Must match the server's table row for row, or the server cannot read what we send.
constexpr std::array<std::u16string_view, CipherRowCount> kRows = {
    uR"x(c3=)/t+aK5{W}d.pvEVLM#kDS_qyH7\6(,"XB@mRJo8unUC:~`sZ%2fOx;Qbe!]lhr1Fz?4&[G I-*<0g$PwAij'9|TYN>)x",
    uR"x(_9]F>XU,8[qvioG=Ajwz@%$xc'|Vt;PWl}<0.b72DCsdu#M`N46a)k/H1"5Lh:\B?Qe(O&gZmnE3S~YKJ+prR{yTf-*!I )x",
    uR"x(H9WbZ:-"Q5ncA X04sq/},l>gzLUM6DPh2ov+eYF]CN!fIdG?`%m<1T[a#)&7pwSuK3yBxt|r8@J'j{k;_=\(E.i$RO~V*)x",
    uR"x(?pmi.S}JdMtN~_r+1zxq]XZw`oW=$40h#y@FEPn ;6u'<f2&:B)VU"lg8(KHY5L,D9j{>Gvc-*\OI3/7![eT|kRA%sQbCa)x",
    uR"x(*8sfcrxvUWe'pJ(&#,GtE45MgS0bydV|2hkTXD_I)`+[QKwFNi =u9/O-$o>Hm6C;q~Ll{j<7n1"}?%\@:z.]BPaRYA!Z3)x",
    uR"x(H$T_*3=+uP`]d#'hoMN>r{[X-pv&cKe\?mZDiUb@|tn<},jI12V5/wCfsJF.Q(90;OqG8)lR :!~YAk%ygx74Laz"B6SEW)x",
    uR"x(2}Q\mFD46]Cb;?<|zI)UeTOiJa_t>j`k83&n"B+Hv,!L@#W/.oMP1(pZYlEu xf'{[rNdh%$*yc=~:7V9SKAq5R-wg0GXs)x",
    uR"x(@YEBz9/yTo, g-AFf%s[~vq<hxltD\7G5"j:r6!*L1wQmS8IXdcW)K_(uMO>H+CVp$U=;b{}`?i02e&#R'4P.3Jan]|kZN)x",
    uR"x(iY;BIS5dNkz!4FQ,POu{K#0A`hv7>M\l_qpwHGo1|Vec:astj)g&*L=ZUEfx]D/"?-J9@<%r$6[8y+C3T}2X bm(~'WR.n)x",
    uR"x(9-rJG:>%lV`tM<8,5Ip|vUoOq 3$)#E&FYHb{L7C'xP_+mRiSf!s2cB0\ANTWX~Z1K4yQ;wDj@"h?=.ae][(*du6/gnkz})x",
    uR"x(B8!yj3JZ<%NMdu[4'5rskV+qG0f]@"Ah)KxE7vt>}-_.L lReHQO6SY*zIn/~;XD2\#:FgpUao,c9Ti(?&WC{P=wm`|b1$)x",
    uR"x(Yt%K\So7*Jsa}iH{1T:A3Dv8B6wV/Q&x+g5]eZc.0m~kzy,bM9p-2 <'nfR_#(IO4=u;d$N|!l`q)"rCGEPU@?WhFj>[XL)x",
    uR"x(4xYpSu"Ic2qfKlO3<si8-v6FGd&>\ab/H@zwE[nm; ?R)A~{,CB$W.L*=(Z9X7Qrg!:5}teJ0]T`yo+DV_k%h#UN|'1MjP)x",
    uR"x(XmjL(Tk'<U{%?B_[8/.}vNpW~hDq6>unyft;dcOY&M=*9Sz0ex)wEV@algP2Rb+53"|7#so`HA!GZr:$,JI-iQ1\CFK4 ])x",
    uR"x((<%4L)moZ`"WQwN$;Oje2UJ61ScfhlKE~Cs@q5.G|[7*I9\FByp!uxzX&k Y}H,_:d+#/gP80V-]?v>AMi={bDTa3rR'nt)x",
    uR"x(.,\4K?<D)peGc~=`X;it{T$Y]NPd al#E!L83CxMS}u-J7vmbRqj&:g/5IBUh1|+OkFw6>z"r(VH%oW*0ys@n'Q_9[Z2Af)x",
    uR"x(nIb_4vE2sZpUTf<k1{hzw'KjNFP`H (-*R"|!QYdMr3%=\]mDe?);XxOAl#B.V&0u9oJ:8Gt@ay57,~6qSLW+$ciC[/g}>)x",
    uR"x(@}*9kfY2iR'6Wu/Uey0[g|sI%h`wo"KP1<Q#{&\L$!?m3dbT =O547Gjp:_-+Sa~ZXvqFCntMr(HlDczxNB,.JA8)>EV];)x",
    uR"x(ec!LjTi;gmb8_d~-H1,QGt?/*pRq">WIvM|Us='9[znDry2`@E$3#X5VoZwCK(+N&J.}<\l]46FaS0: PuB7)Okhx{AYf%)x",
    uR"x(7B\g*)%c2p,H&]Nw DO!CeVm:iUqES<FIdY=Mh}0.8#y'n_xtlGL?X6A/v$Pb"zorfW3;{@+J(u-jT~aKZ9|4sQ1k`[R5>)x",
};

constexpr char16_t kFirstChar = u' ';   // the lowest character of every row
constexpr char16_t kLastChar = u'~';    // the highest
constexpr char16_t kSeparator = u'^';   // in no row, so it survives scrambling
constexpr char16_t kFirstMarker = u' '; // marks row 0; row n is kFirstMarker + n

// Holding the table to its shape at compile time: a faulty edit cannot build.
constexpr bool RowIsPermutation(std::u16string_view row) {
    if (row.size() != static_cast<std::size_t>(CipherRowLength)) {
        return false;
    }
    std::array<bool, 128> seen{};
    for (char16_t c : row) {
        if (c < kFirstChar || c > kLastChar || c == kSeparator || seen[c]) {
            return false;
        }
        seen[c] = true;
    }
    return true;
}

constexpr bool TableIsWellFormed() {
    for (std::u16string_view row : kRows) {
        if (!RowIsPermutation(row)) {
            return false;
        }
    }
    return true;
}

static_assert(TableIsWellFormed(), "every cipher row must be a permutation of the 94 cipher characters");

// Position of each ASCII code in each row, -1 where absent: one lookup per character instead of a
// search through the row. Built by the compiler, so there is no start-up work and no shared state.
using InverseTable = std::array<std::array<std::int8_t, 128>, CipherRowCount>;

constexpr InverseTable BuildInverse() {
    InverseTable inverse{};
    for (auto& row : inverse) {
        row.fill(-1);
    }
    for (std::size_t r = 0; r < kRows.size(); ++r) {
        for (std::size_t p = 0; p < kRows[r].size(); ++p) {
            inverse[r][kRows[r][p]] = static_cast<std::int8_t>(p);
        }
    }
    return inverse;
}

constexpr InverseTable kInverse = BuildInverse();

constexpr std::array<QStringView, CipherRowCount> BuildViews() {
    std::array<QStringView, CipherRowCount> views{};
    for (std::size_t r = 0; r < kRows.size(); ++r) {
        views[r] = QStringView(kRows[r].data(), static_cast<qsizetype>(kRows[r].size()));
    }
    return views;
}

constexpr std::array<QStringView, CipherRowCount> kRowViews = BuildViews();

void CheckRow(int row) {
    if (row < 0 || row >= CipherRowCount) {
        throw ERangeError(
            QStringLiteral("Cipher row %1 is out of range 0 to %2").arg(row).arg(CipherRowCount - 1));
    }
}

// The row a marker character names, or -1 when it names none.
int RowOfMarker(QChar marker) {
    const int row = marker.unicode() - kFirstMarker;
    return row >= 0 && row < CipherRowCount ? row : -1;
}

} // namespace

const std::array<QStringView, CipherRowCount>& CipherRows() {
    return kRowViews;
}

QString TranslateChars(const QString& text, int sourceRow, int targetRow) {
    CheckRow(sourceRow);
    CheckRow(targetRow);
    const auto& positions = kInverse[static_cast<std::size_t>(sourceRow)];
    const std::u16string_view target = kRows[static_cast<std::size_t>(targetRow)];
    QString result(text.size(), Qt::Uninitialized);
    QChar* out = result.data();
    for (QChar c : text) {
        const char16_t code = c.unicode();
        const int p = code < positions.size() ? positions[code] : -1;
        *out++ = p >= 0 ? QChar(target[static_cast<std::size_t>(p)]) : c;
    }
    return result;
}

QString ScrambleText(const QString& text) {
    // The global generator is seeded once from the operating system's entropy source and guards its
    // state internally, so concurrent server threads neither race on it nor draw the same pairs, as
    // a generator re-seeded from a clock on every call would when two calls share a clock tick.
    QRandomGenerator* random = QRandomGenerator::global();
    const int a = static_cast<int>(random->bounded(CipherRowCount));
    // Uniform over the 19 rows other than a, without a retry loop.
    int b = static_cast<int>(random->bounded(CipherRowCount - 1));
    if (b >= a) {
        ++b;
    }
    return QChar(char16_t(kFirstMarker + a)) + TranslateChars(text, a, b) + QChar(char16_t(kFirstMarker + b));
}

QString UnscrambleText(const QString& text) {
    // The message never quotes the text: what passes through here is a secret.
    if (text.size() < 2) {
        throw EZevraError(QStringLiteral("Cannot unscramble a text of fewer than 2 characters"));
    }
    const int a = RowOfMarker(text.front());
    const int b = RowOfMarker(text.back());
    if (a < 0 || b < 0) {
        throw EZevraError(
            QStringLiteral("Cannot unscramble the text: its first and last characters must lie between the "
                           "blank and \"3\""));
    }
    return TranslateChars(text.mid(1, text.size() - 2), b, a);
}

} // namespace zevra
