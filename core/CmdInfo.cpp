/*
 * Splits a command line at blanks outside quotes and reduces it to one mode, one file and a few
 * values. ParseCommandLine drops a URL prefix made from the running program's name, then hands
 * each token to the virtual ParseParam, which keeps plain text as the file and passes switches on
 * to ParseParamFlag. The mode is shared state that depends on switch order: bare "n" and "o" apply
 * their own check, the other mode switches go through the priority table in SetMode.
 */
#include "CmdInfo.h"

#include <QFileInfo>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

// readlink writes no terminating NUL, so the text is built from the returned length; a failed call
// gives an empty path.
QString GetModuleFilePath() {
    std::vector<char> buf(CCmdInfo::kLineChars);
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    return n > 0 ? QString::fromUtf8(buf.data(), static_cast<int>(n)) : QString();
}

QString GetUrlProtocolPrefix() {
    return QFileInfo(GetModuleFilePath()).completeBaseName() + QStringLiteral("://");
}

QString PathUnquoteSpaces(const QString& text) {
    if (text.size() >= 2 && text.front() == QLatin1Char('"') && text.back() == QLatin1Char('"'))
        return text.mid(1, text.size() - 2);
    return text;
}

void CCmdInfo::ParseCommandLine(const QString& input) {
    m_strModule = GetModuleFilePath();
    m_tokens[0] = m_strModule;
    m_nTokens = 1;

    QString line = input.left(kLineChars - 1);
    const QString prefix = GetUrlProtocolPrefix();
    const int at = line.indexOf(prefix, 0, Qt::CaseInsensitive);
    if (at >= 0) {
        line.remove(at, prefix.size());
        line = PathUnquoteSpaces(line);
    }

    const QChar blank = QLatin1Char(' '), quote = QLatin1Char('"');
    int pos = 0;
    while (pos < line.size()) {
        const int start = pos;
        int blankAt = line.indexOf(blank, start);
        const int quoteAt = line.indexOf(quote, start);
        // A quote before the next blank moves the search past its closing quote: in -o:"C D" next,
        // the quotes are at 3 and 7, so the token ends at the blank at 8 and the next starts at 9.
        // Without a closing quote the token takes the rest of the line.
        if (quoteAt >= 0 && (blankAt < 0 || quoteAt < blankAt)) {
            const int closing = line.indexOf(quote, quoteAt + 1);
            blankAt = closing < 0 ? -1 : line.indexOf(blank, closing + 1);
        }
        const int end = blankAt < 0 ? line.size() : blankAt;
        pos = blankAt < 0 ? line.size() : blankAt + 1;
        QString tok = line.mid(start, end - start);
        // Tokens that no longer fit the array are not stored but are still parsed below.
        if (m_nTokens < kMaxTokens) m_tokens[static_cast<std::size_t>(m_nTokens++)] = tok;
        const bool isLast = pos >= line.size();
        const bool isFlag = IsSwitchToken(tok);
        if (isFlag) tok.remove(0, 1);
        ParseParam(tok, isFlag, isLast);
    }
}

bool CCmdInfo::IsSwitchToken(const QString& tok) {
    if (tok.isEmpty()) return false;
    if (tok.front() == QLatin1Char('-')) return true;
    if (tok.front() != QLatin1Char('/')) return false;
    // Every absolute path begins with "/": only the parser's own names make it a switch.
    const QString name = tok.mid(1);
    for (const char* exact : {"n", "o", "a", "test", "x", "active"})
        if (name == QLatin1String(exact)) return true;
    for (const char* key : {"n:", "o:", "a:", "d:", "t:", "s:"})
        if (name.startsWith(QLatin1String(key))) return true;
    return false;
}

void CCmdInfo::ParseParam(const char* param, bool isFlag, bool isLast) {
    ParseParam(QString::fromUtf8(param ? param : ""), isFlag, isLast);
}

void CCmdInfo::ParseParam(const QString& param, bool isFlag, bool /*isLast*/) {
    if (isFlag) {
        ParseParamFlag(param.toUtf8().constData());
        return;
    }
    // The first plain parameter wins, and it sets the mode only when no switch has done so.
    if (!m_strFile.isEmpty()) return;
    m_strFile = PathUnquoteSpaces(param);
    if (m_nMode == kNone) m_nMode = kOpen;
}

void CCmdInfo::ParseParamFlag(const char* flag) {
    if (!flag) return;
    // kOpen is not kept here, so both -o -n and -n -o end in kNew.
    const auto keepsNewOrOpen = [this] {
        return m_nMode == kNew || m_nMode == kHeadCamera || m_nMode == kTest || m_nMode == kExit;
    };
    if (std::strcmp(flag, "n") == 0) {
        if (!keepsNewOrOpen()) m_nMode = kNew;
        return;
    }
    if (std::strcmp(flag, "o") == 0) {
        if (!keepsNewOrOpen()) m_nMode = kOpen;
        return;
    }
    if (std::strcmp(flag, "a") == 0) return SetMode(kHeadCamera, 2);
    if (std::strcmp(flag, "test") == 0) return SetMode(kTest, 3);
    if (std::strcmp(flag, "x") == 0) return SetMode(kExit, 4);
    if (std::strcmp(flag, "active") == 0) return SetMode(kActive, 5);

    // The value is the switch's text from its third character on, wherever the key was found.
    const QString value = std::strlen(flag) > 2 ? QString::fromUtf8(flag + 2) : QString();
    // The value is stored even when SetMode keeps the old mode: -x -n:5 stays kExit with valueN 5.
    if (std::strstr(flag, "n:")) {
        SetMode(kNew, 0);
        m_strN = PathUnquoteSpaces(value);
    } else if (std::strstr(flag, "o:")) {
        SetMode(kOpen, 1);
        m_strO = PathUnquoteSpaces(value);
    } else if (std::strstr(flag, "a:")) {
        SetMode(kHeadCamera, 2);
        m_strA = PathUnquoteSpaces(value);
    } else if (std::strstr(flag, "d:")) {
        m_strD = value;
    } else if (std::strstr(flag, "t:")) {
        m_strT = value;
    } else if (std::strstr(flag, "s:")) {
        m_strS = value;
    }
}

void CCmdInfo::SetMode(int mode, int level) {
    static constexpr unsigned kProtected[] = {
        // bit m set: mode m is kept
        (1u << 1) | (1u << 3) | (1u << 4) | (1u << 5),                          // 0 "n:"
        (1u << 1) | (1u << 3) | (1u << 4) | (1u << 5),                          // 1 "o:"
        (1u << 3) | (1u << 4) | (1u << 5),                                      // 2 "a", "a:"
        (1u << 4) | (1u << 5),                                                  // 3 "test"
        (1u << 5),                                                              // 4 "x"
        (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5),              // 5 "active"
    };
    if (level < 0 || level > 5) return;
    // In mode kTest the "o:" mask has bit 3 set, so kTest stays; the "x" mask has only bit 5, so
    // kExit replaces it. No mask has bit 0 or 6, so kNone and kActive always give way.
    if (kProtected[level] & (1u << m_nMode)) return;
    m_nMode = mode;
}
