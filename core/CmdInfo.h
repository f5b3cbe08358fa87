#pragma once
// CCmdInfo: splits one command line into tokens, tells switches from plain parameters and
// reduces the switches to one mode by a fixed priority, plus a few prefixed values.
#include <QString>

#include <array>

class CCmdInfo {
public:
    enum Mode { kNone = 0, kNew = 1, kOpen = 2, kHeadCamera = 3, kTest = 4, kExit = 5, kActive = 6 };
    static constexpr int kMaxTokens = 19;  // entries filled at most; entry 0 is the module path
    static constexpr int kLineChars = 2048;

    CCmdInfo() = default;
    virtual ~CCmdInfo() = default;

    void ParseCommandLine(const QString& line);

    // Called by the tokenizer; a derived class may replace them.
    virtual void ParseParam(const char* param, bool isFlag, bool isLast);
    virtual void ParseParam(const QString& param, bool isFlag, bool isLast);
    virtual void ParseParamFlag(const char* flag);

    int mode() const { return m_nMode; }
    int tokenCount() const { return m_nTokens; }
    const QString& token(int i) const { return m_tokens[static_cast<std::size_t>(i)]; }
    const QString& modulePath() const { return m_strModule; }
    const QString& file() const { return m_strFile; }
    const QString& valueN() const { return m_strN; }
    const QString& valueO() const { return m_strO; }
    const QString& valueA() const { return m_strA; }
    const QString& valueD() const { return m_strD; }
    const QString& valueT() const { return m_strT; }
    const QString& valueS() const { return m_strS; }

protected:
    void SetMode(int mode, int level);

private:
    // "-" always starts a switch; "/" only before one of the parser's switch names.
    static bool IsSwitchToken(const QString& tok);
    int m_nTokens = 0;
    std::array<QString, kMaxTokens> m_tokens;
    int m_nMode = kNone;
    QString m_strModule;
    QString m_strFile;
    QString m_strN, m_strO, m_strA, m_strD, m_strT, m_strS;
};

// The running program's file name without folder and extension, followed by "://".
QString GetUrlProtocolPrefix();
// The running program's full path.
QString GetModuleFilePath();
// Quotes around the whole text removed, when it begins and ends with one.
QString PathUnquoteSpaces(const QString& text);
