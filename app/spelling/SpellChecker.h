#pragma once
// The system's Hunspell dictionaries and the user's own words. One checker
// for the whole application, on the GUI thread (Hunspell objects are not
// safe to share between threads, and a word takes microseconds).
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

class Hunspell;

namespace qwed {

struct Dictionary {
    QString language;  // "en_US", as the file is named
    QString affPath;
    QString dicPath;
};

class SpellChecker {
public:
    // The package that gives the tests and most desktops a dictionary.
    static constexpr const char* suggestedPackage = "hunspell-en-us";

    SpellChecker();
    ~SpellChecker();

    // Every dictionary with both its files in the system's Hunspell folders,
    // sorted by language.
    static QList<Dictionary> installed();
    // The user's locale's dictionary when there is one, else English, else the first.
    static QString defaultLanguage(const QList<Dictionary>& dictionaries);

    // Tests point these at folders of their own; empty restores the system's.
    static void setDictionaryFoldersForTesting(const QStringList& folders);
    static void setPersonalFolderForTesting(const QString& folder);
    // The learnt words, one a line (UTF-8), in the user's data folder.
    static QString personalListPath();

    bool available() const { return hunspell_ != nullptr; }
    QString language() const { return language_; }
    // Loads the language's dictionary (the default when empty); false when it is not installed.
    bool load(const QString& language = {});

    bool isCorrect(const QString& word) const;
    QStringList suggestions(const QString& word, int limit) const;
    // For this session only.
    void ignore(const QString& word);
    // Into the personal list, for every document and later launches. False
    // when the list could not be written (the word is still accepted now).
    bool learn(const QString& word);

private:
    void readPersonalList();
    std::string encoded(const QString& word) const;
    QString decoded(const std::string& bytes) const;

    std::unique_ptr<Hunspell> hunspell_;
    QString language_;
    bool utf8_ = true;
    QSet<QString> ignored_;
    QSet<QString> learnt_;
};

}  // namespace qwed
