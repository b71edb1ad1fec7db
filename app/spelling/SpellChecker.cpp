/*
 * Judges words against a Hunspell dictionary and two sets in memory: words ignored for the session
 * and learnt words, which are also kept in a text file. The constructor reads the learnt words,
 * but there is no dictionary until load() succeeds; until then every word passes as correct and
 * suggestions() returns nothing. load() takes a pair of files found by installed() and notes its
 * encoding, which encoded() and decoded() use to convert text on its way into and out of Hunspell.
 * Process-wide statics can redirect both the dictionary folders and the personal list's folder.
 */
#include "spelling/SpellChecker.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <hunspell/hunspell.hxx>

namespace qwed {

namespace {

QStringList& testDictionaryFolders() {
    static QStringList folders;
    return folders;
}

QString& testPersonalFolder() {
    static QString folder;
    return folder;
}

bool testing() { return !testDictionaryFolders().isEmpty(); }

QStringList dictionaryFolders() {
    if (testing()) return testDictionaryFolders();
    // Debian's hunspell-* packages install here; the myspell folder holds older ones.
    return {QStringLiteral("/usr/share/hunspell"), QStringLiteral("/usr/share/myspell/dicts"),
            QStringLiteral("/usr/share/myspell")};
}

}  // namespace

SpellChecker::SpellChecker() {
    readPersonalList();
}

SpellChecker::~SpellChecker() = default;

void SpellChecker::setDictionaryFoldersForTesting(const QStringList& folders) {
    testDictionaryFolders() = folders;
}

// Must be called before a checker is constructed: the constructor reads the list at once, and
// words already read are not dropped when the folder changes.
void SpellChecker::setPersonalFolderForTesting(const QString& folder) {
    testPersonalFolder() = folder;
}

QString SpellChecker::personalListPath() {
    QString folder = testPersonalFolder();
    if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(folder).filePath(QStringLiteral("spelling-words.txt"));
}

QList<Dictionary> SpellChecker::installed() {
    QList<Dictionary> found;
    QSet<QString> seen;
    for (const QString& folder : dictionaryFolders()) {
        const QDir dir(folder);
        for (const QFileInfo& dic : dir.entryInfoList({QStringLiteral("*.dic")}, QDir::Files | QDir::Readable)) {
            const QString aff = dir.filePath(dic.completeBaseName() + QStringLiteral(".aff"));
            // Hyphenation and thesaurus files share the suffix but not the pair.
            if (!QFileInfo(aff).isReadable() || dic.completeBaseName().startsWith(QStringLiteral("hyph_")))
                continue;
            const QString name = dic.completeBaseName();
            // The first folder that has a name wins, so an en_US in /usr/share/hunspell hides one
            // in /usr/share/myspell.
            if (seen.contains(name)) continue;
            seen.insert(name);
            found.append({name, aff, dic.filePath()});
        }
    }
    std::sort(found.begin(), found.end(),
              [](const Dictionary& a, const Dictionary& b) { return a.language < b.language; });
    return found;
}

QString SpellChecker::defaultLanguage(const QList<Dictionary>& dictionaries) {
    if (dictionaries.isEmpty()) return {};
    auto has = [&](const QString& language) {
        return std::any_of(dictionaries.begin(), dictionaries.end(),
                           [&](const Dictionary& d) { return d.language == language; });
    };
    const QString locale = QLocale::system().name();  // "de_DE"
    if (has(locale)) return locale;
    const QString prefix = locale.section(u'_', 0, 0) + u'_';
    // Entries ending in an underscore match as prefixes, the others exactly. With the locale de_AT
    // and only de_DE and en_US installed, "de_" picks de_DE; with fr_FR and only en_GB, "fr_" and
    // "en_US" fail and "en_" picks en_GB.
    for (const QString& fallback : {prefix, QStringLiteral("en_US"), QStringLiteral("en_")}) {
        for (const Dictionary& d : dictionaries)
            if (d.language == fallback || (fallback.endsWith(u'_') && d.language.startsWith(fallback)))
                return d.language;
    }
    return dictionaries.first().language;
}

// The members change only once a matching dictionary has been constructed, so asking for a
// language that is not installed leaves the previous dictionary in use.
bool SpellChecker::load(const QString& wanted) {
    const QList<Dictionary> dictionaries = installed();
    const QString language = wanted.isEmpty() ? defaultLanguage(dictionaries) : wanted;
    for (const Dictionary& d : dictionaries) {
        if (d.language != language) continue;
        auto loaded = std::make_unique<Hunspell>(QFile::encodeName(d.affPath).constData(),
                                                 QFile::encodeName(d.dicPath).constData());
        const std::string encoding = loaded->get_dict_encoding();
        utf8_ = encoding.empty() || QString::fromStdString(encoding).compare(u"UTF-8", Qt::CaseInsensitive) == 0;
        hunspell_ = std::move(loaded);
        language_ = language;
        return true;
    }
    return false;
}

// Callers check hunspell_ first, because a dictionary that is not UTF-8 is asked for its encoding
// here. If Qt has no converter for that encoding, the word goes through as UTF-8.
std::string SpellChecker::encoded(const QString& word) const {
    if (utf8_) return word.toStdString();
    QStringEncoder encoder(hunspell_->get_dict_encoding().c_str());
    if (!encoder.isValid()) return word.toStdString();
    const QByteArray bytes = encoder.encode(word);
    return bytes.toStdString();
}

QString SpellChecker::decoded(const std::string& bytes) const {
    if (utf8_) return QString::fromStdString(bytes);
    QStringDecoder decoder(hunspell_->get_dict_encoding().c_str());
    if (!decoder.isValid()) return QString::fromStdString(bytes);
    return decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

bool SpellChecker::isCorrect(const QString& word) const {
    if (!hunspell_ || word.isEmpty()) return true;
    // Both sets are matched exactly as the word was written, case and apostrophe included:
    // learning "Foo" does not accept "foo".
    if (ignored_.contains(word) || learnt_.contains(word)) return true;
    // Typographic apostrophes are spelled with the plain one in the dictionaries.
    QString plain = word;
    plain.replace(u'\u2019', u'\'');
    return hunspell_->spell(encoded(plain));
}

QStringList SpellChecker::suggestions(const QString& word, int limit) const {
    QStringList out;
    if (!hunspell_) return out;
    for (const std::string& s : hunspell_->suggest(encoded(word))) {
        if (out.size() >= limit) break;
        out.append(decoded(s));
    }
    return out;
}

void SpellChecker::ignore(const QString& word) {
    ignored_.insert(word);
}

// Adds to learnt_ without clearing it, so learn() can call it again to merge. A file that cannot
// be opened adds nothing, and trimming drops the empty piece after the final newline.
void SpellChecker::readPersonalList() {
    QFile file(personalListPath());
    if (!file.open(QIODevice::ReadOnly)) return;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QString word = QString::fromUtf8(line).trimmed();
        if (!word.isEmpty()) learnt_.insert(word);
    }
}

bool SpellChecker::learn(const QString& word) {
    const QString clean = word.trimmed();
    // The file holds one word a line, so a word with a newline inside would come back as two.
    if (clean.isEmpty() || clean.contains(u'\n')) return false;
    // Another window or launch may have learnt words meanwhile: keep theirs.
    readPersonalList();
    // Inserted before any writing, so the word is accepted even when a step below fails.
    learnt_.insert(clean);
    QStringList words(learnt_.begin(), learnt_.end());
    words.sort();
    const QString path = personalListPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile replaces the old list only in commit(), which also fails if an earlier write did;
    // a failed save leaves the old list intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(words.join(u'\n').toUtf8() + '\n');
    return file.commit();
}

}  // namespace qwed
