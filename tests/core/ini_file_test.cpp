/*
 * Tests the INI reader and writer by parsing text, looking values up, rendering the result and
 * parsing it again. An IniFile holds a linked list of sections, each with a linked list of keys,
 * and the helpers walk these lists directly to detect entries that lookups alone would not reveal.
 * The last test uses real folders: a file is looked for in the save area before the game folder,
 * and changes are written to the save area.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/ini_file.h"
#include "core/memory_manager.h"
#include "save_area_fixture.h"

namespace {

std::string Render(IniFile& ini) {
  // WriteText hands over a buffer that the caller must release with MM_Free.
  char* t = ini.WriteText();
  std::string s = t;
  MM_Free(t);
  return s;
}

int CountSections(IniFile& ini) {
  int n = 0;
  for (IniSection* s = ini.m_sections; s; s = s->next) ++n;
  return n;
}

int CountKeys(IniSection* s) {
  int n = 0;
  // A null section counts as zero keys, so the result of FindSection can be passed in unchecked.
  for (IniKey* k = s ? s->keys : nullptr; k; k = k->next) ++n;
  return n;
}

}  // namespace

TEST(IniParse, ValuesCommentsAndQuotes) {
  // A quoted value ends at its matching quote and the rest of the line is ignored, so key="a b " x
  // reads as "a b", with the trailing blank trimmed even inside the quotes. An unquoted empty
  // value is dropped when a line end follows but kept at the very end of the text.
  struct Case {
    const char* text;
    const char* section;
    const char* key;
    const char* expected;  // null: the key is absent
  } cases[] = {
      {"[s]\nkey = value ;comment\n", "s", "key", "value"},
      {"[s]\nkey=\"a b \" x\nnext=1\n", "s", "key", "a b"},
      {"[s]\nkey=\"a b \" x\nnext=1\n", "s", "next", "1"},
      {"[s]\nkey='it \"is\"'\n", "s", "key", "it \"is\""},
      {"\xEF\xBB\xBF[s]\nk=v\n", "s", "k", "v"},
      {"[s]\n; note\nlong key=1\n", "s", "long key", "1"},
      {"[s]\r\n# note\r\nlong key=1\r\n", "s", "long key", "1"},
      {"[s]\r# note\rlong key=1\r", "s", "long key", "1"},
      {"[s]\nkey=\nother=2\n", "s", "key", nullptr},  // empty value up to the line end: dropped
      {"[s]\nkey=", "s", "key", ""},                  // at the very end: kept, empty
      {"[s]\nkey= ;only a comment\nz=1", "s", "key", nullptr},
      {"[ a ]\nk=v\n", "a", "k", nullptr},  // names are not trimmed
      {"[ a ]\nk=v\n", " a ", "k", "v"},
      {"junk before\n[s]\nk=v", "s", "k", "v"},
      {"[s]\nk=\"unterminated", "s", "k", "unterminated"},
      {"[s]\nk=v\t \n", "s", "k", "v"},
  };
  for (const Case& c : cases) {
    IniFile ini;
    ini.OpenFromString(c.text);
    // The null default separates an absent key from one whose value is empty.
    const char* got = ini.ReadString(c.section, c.key, nullptr);
    if (!c.expected)
      EXPECT_EQ(got, nullptr) << c.text;
    else
      EXPECT_STREQ(got, c.expected) << c.text;
  }
}

TEST(IniParse, DamagedTextNeverReadsPastTheEnd) {
  const char* texts[] = {"", "[", "[unclosed", "no sections at all", "[s]\n=", "[s]\nkey", "[s]\n[", "[s]\n'",
                         "[s]\nk='", "[s]#", "[s]\nk=v#", ";", "[s]\nk=\"v\"\r"};
  for (const char* t : texts) {
    IniFile ini;
    ini.OpenFromString(t);
    // The rendered text is not compared: the test is that parsing and writing these fragments run
    // to completion, which a memory checker can make stricter.
    char* r = ini.WriteText();
    MM_Free(r);
  }
}

TEST(IniParse, ALineWithoutEqualsIsSkipped) {
  const char* texts[] = {"[s]\nline without equals\nk=v\n", "[s]\r\nline without equals\r\nk=v", "[s]\rjunk\rk=v\r"};
  for (const char* t : texts) {
    IniFile ini;
    ini.OpenFromString(t);
    EXPECT_STREQ(ini.ReadString("s", "k", "none"), "v") << t;
    // The count shows that the skipped line left no key behind, which the lookup above could not
    // reveal.
    EXPECT_EQ(CountKeys(ini.m_sections), 1) << t;
  }
}

// Parses, renders and parses again: every lookup of the first reading gives
// the same answer in the second, and the second holds nothing more.
void ExpectSameAfterWriteBack(const char* text) {
  IniFile first;
  first.OpenFromString(text);
  std::string written = Render(first);
  IniFile second;
  second.OpenFromString(written.c_str());
  // The lookups below cover just what the first reading found, so the counts are needed to catch
  // sections or keys that appear only in the second.
  EXPECT_EQ(CountSections(second), CountSections(first)) << text;
  for (IniSection* s = first.m_sections; s; s = s->next) {
    EXPECT_EQ(CountKeys(second.FindSection(s->name)), CountKeys(s)) << text;
    // This also requires names to be unique within a section: if a=1 and a=2 were both kept, one
    // lookup could not match both values.
    for (IniKey* k = s->keys; k; k = k->next)
      EXPECT_STREQ(second.ReadString(s->name, k->name, nullptr), k->value) << text << "\n" << written;
  }
}

TEST(IniRoundTrip, DuplicateKeysAndSectionsReadTheSameAfterWriteBack) {
  struct Case {
    const char* text;
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"[s]\na=1\na=2\n", "s", "a", "2"},                    // the later value
      {"[s]\na=1\nb=0\na=2\na=3\n", "s", "a", "3"},
      {"[s]\na=1\n[t]\nx=0\n[s]\na=2\n", "s", "a", "2"},  // one section s
      {"[s]\na=1\n[s]\nb=2\n", "s", "a", "1"},              // keys of both headers
      {"[s]\na=1\n[s]\nb=2\n", "s", "b", "2"},
  };
  for (const Case& c : cases) {
    IniFile ini;
    ini.OpenFromString(c.text);
    EXPECT_STREQ(ini.ReadString(c.section, c.key, nullptr), c.expected) << c.text;
    IniFile back;
    // The rendered string is a temporary that dies with this statement, while back is read
    // afterwards, so OpenFromString must not keep pointers into its argument.
    back.OpenFromString(Render(ini).c_str());
    EXPECT_STREQ(back.ReadString(c.section, c.key, nullptr), c.expected) << c.text;
    ExpectSameAfterWriteBack(c.text);
  }
}

TEST(IniRoundTrip, WhatIsReadIsWrittenSoThatItReadsBackTheSame) {
  // What each text parses to is left open here; the requirement is that the second reading agrees
  // with the first.
  const char* texts[] = {
      "[s]\nk=a\"b'c\n",           // both quote kinds, written bare
      "[s]\nk='say \"hi\"'\n",
      "[s]\nk=\"it's; #not a comment\"\n",
      "[s]\nk=\" lead\"\n",
      "[s]\nk=\n",                   // dropped on reading: nothing to write
      "[s]\nk=",                     // empty value kept
      "[s]\n=no name\n",
      "[a]b]\nk=v\n",
      "[s]\n\"quoted name=1\n",
      "[s]\nk=v\njunk line\n[t]\nx=1\n",
  };
  for (const char* t : texts) ExpectSameAfterWriteBack(t);
}

TEST(IniRender, ReversesOrderAndQuotesValues) {
  IniFile ini;
  ini.OpenFromString("[s1]\na=1\nb=2\n[s2]\nc=3\n");
  // Sections and keys come out in the reverse of their order in the text, so a file that is read
  // and written back changes order. Values gain quotes, and lines end in CR LF whatever the input
  // used.
  EXPECT_EQ(Render(ini), "[s2]\r\nc=\"3\"\r\n[s1]\r\nb=\"2\"\r\na=\"1\"\r\n");
  EXPECT_EQ(ini.ReadInt("s1", "a", -1), 1);
  EXPECT_EQ(ini.ReadInt("s1", "zz", -1), -1);
  EXPECT_TRUE(ini.DeleteKey("s1", "a"));
  EXPECT_FALSE(ini.DeleteKey("s1", "a"));
  EXPECT_TRUE(ini.DeleteSection("s2"));
  EXPECT_FALSE(ini.DeleteSection("s2"));
  EXPECT_EQ(Render(ini), "[s1]\r\nb=\"2\"\r\n");
  // An empty value has to be written with quotes, because a bare "empty=" followed by a line break
  // would be dropped on reading and the default returned.
  EXPECT_TRUE(ini.WriteString("s1", "empty", ""));
  IniFile again;
  again.OpenFromString(Render(ini).c_str());
  EXPECT_STREQ(again.ReadString("s1", "empty", "default"), "");
}

TEST(IniRender, HostileNamesAndValuesCannotChangeTheFileShape) {
  struct Case {
    const char* section;
    const char* key;
    const char* value;
    // When false, the written text may differ from what was given, but the file structure must
    // still hold. A value containing a line break and "[evil]", written as is, would read back as
    // a third section.
    bool roundTrips;  // the format can hold these texts exactly
  } cases[] = {
      {"s", "k", "plain", true},
      {"s", "k", "say \"hi\"", true},          // written between apostrophes
      {"s", "k", "it's", true},
      {"s", "k", " lead", true},
      {"s", "k", "a;b#c=d[e]", true},
      {"s", "k #;x", "v", true},
      {"odd [name", "k", "v", true},
      {"s", "k", "x\"\r\n[evil]\r\nowned=\"1", false},
      {"s", "k", "both ' and \"", false},
      {"s", "k\n[evil]\nowned", "1", false},
      {"s", "k=owned", "1", false},
      {"s", "[evil]", "1", false},
      {"s", "#hidden", "1", false},
      {"s", " padded ", "1", false},
      {"evil]\r\n[other", "k", "1", false},
      {"s", "", "empty key", true},
  };
  for (const Case& c : cases) {
    IniFile ini;
    ini.OpenFromString("[base]\nkeep=\"yes\"\n");
    ASSERT_TRUE(ini.WriteString(c.section, c.key, c.value));
    EXPECT_STREQ(ini.ReadString(c.section, c.key, nullptr), c.value);  // as given, in memory
    std::string text = Render(ini);

    IniFile back;
    back.OpenFromString(text.c_str());
    // Exactly the two sections and one key each: nothing was added.
    EXPECT_EQ(CountSections(back), 2) << text;
    EXPECT_EQ(CountKeys(back.m_sections), 1) << text;
    EXPECT_EQ(CountKeys(back.m_sections->next), 1) << text;
    EXPECT_STREQ(back.ReadString("base", "keep", nullptr), "yes") << text;
    // The only line breaks are the ones that end lines.
    size_t lines = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i)
      if (text[i] == '\r' && text[i + 1] == '\n') ++lines;
    // Four lines are two headers plus one key under each.
    EXPECT_EQ(lines, 4u) << text;
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
    if (c.roundTrips) {
      EXPECT_STREQ(back.ReadString(c.section, c.key, nullptr), c.value) << text;
    }
  }
}

using IniFileOnDisk = SaveAreaFixture;

TEST_F(IniFileOnDisk, FlushCommandAndSaveAreaFirst) {
  WriteFile(game + "/settings.ini", "[g]\nfrom=\"game\"\n");
  IniFile ini;
  ini.Open("settings.ini", true);
  EXPECT_STREQ(ini.ReadString("g", "from", ""), "game");

  ini.WriteString("g", "from", "save");
  // This section and key pair is a command: the call reports success either way, but only "NOW"
  // writes the file. The pair itself is not stored, as the flushed text below contains nothing but
  // [g].
  EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "later"));
  EXPECT_FALSE(Exists(save + "/settings.ini"));
  EXPECT_EQ(ini.m_dirty, 1);
  EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"));
  EXPECT_EQ(ReadFile(save + "/settings.ini"), "[g]\r\nfrom=\"save\"\r\n");
  EXPECT_EQ(ReadFile(game + "/settings.ini"), "[g]\nfrom=\"game\"\n");  // the game's copy is untouched
  EXPECT_EQ(ini.m_dirty, 0);

  IniFile reopened;
  reopened.Open("settings.ini", true);
  EXPECT_STREQ(reopened.ReadString("g", "from", ""), "save");

  IniFile missing;
  missing.Open("new.ini", true);
  EXPECT_EQ(missing.m_sections, nullptr);
  EXPECT_STREQ(missing.ReadString("a", "b", "dflt"), "dflt");
  missing.WriteString("a", "b", "c");
  // For a file opened by name, WriteText also saves to disk, which is the effect wanted here. The
  // returned text still has to be freed.
  MM_Free(missing.WriteText());
  EXPECT_EQ(ReadFile(save + "/new.ini"), "[a]\r\nb=\"c\"\r\n");
}
