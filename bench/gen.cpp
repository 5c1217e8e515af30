/*
 * gen: deterministic generator of benchmark inputs.
 *
 *   gen ged  BYTES SEED OUTFILE   synthetic GEDCOM file (CR LF line ends)
 *   gen flat BYTES SEED OUTFILE   tab-separated persons file for flat2ged
 *
 * Both modes draw the same sequence of persons from the same seed, so the
 * flat file lists the persons of the GEDCOM file of that seed, in the same
 * order, until its own byte target is reached.  Output stops at the first
 * record or line boundary at or past BYTES.  A one-line summary
 * ("bytes=... records=... lines=... persons=... families=... notes=...")
 * goes to standard output.
 *
 * Only the standard library is used, and the random numbers come from a
 * generator of our own (splitmix64) rather than <random> distributions,
 * whose results differ between standard libraries: the same arguments give
 * the same bytes with any compiler.
 *
 * Every GEDCOM record stays far below the 5000-byte record buffer: a
 * person has at most 15 lines, a family at most 11, a note at most 6
 * lines of at most about 220 characters, so under 1500 bytes.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Rng {
    uint64_t s;
    uint64_t next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    /* 0 .. n-1; the slight modulo bias does not matter here. */
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
    bool chance(uint32_t percent) { return below(100) < percent; }
};

const char *const kMaleNames[] = {
    "John", "William", "James", "George", "Charles", "Thomas", "Henry",
    "Robert", "Joseph", "Edward", "Samuel", "David", "Frederick", "Richard",
    "Arthur", "Albert", "Walter", "Francis", "Peter", "Hugh", "Daniel",
    "Isaac", "Benjamin", "Matthias", "Johann", "Pieter", "Jan", "Carl",
    "Lars", "Anders", "Olof", "Nils", "Michael", "Patrick", "Owen", "Evan"};
const char *const kFemaleNames[] = {
    "Mary", "Elizabeth", "Sarah", "Margaret", "Anne", "Jane", "Catherine",
    "Ellen", "Alice", "Emma", "Martha", "Hannah", "Susan", "Agnes", "Clara",
    "Louisa", "Harriet", "Dorothy", "Frances", "Isabella", "Maria", "Anna",
    "Johanna", "Grietje", "Kerstin", "Ingrid", "Brigid", "Nora", "Rose",
    "Eliza", "Charlotte", "Amelia", "Lydia", "Rebecca", "Ruth", "Esther"};
const char *const kSurnames[] = {
    "Smith", "Johnson", "Brown", "Taylor", "Wilson", "Davies", "Evans",
    "Thomas", "Roberts", "Walker", "Wright", "Robinson", "Thompson", "White",
    "Hughes", "Edwards", "Green", "Hall", "Wood", "Harris", "Lewis",
    "Martin", "Jackson", "Clarke", "Clark", "Turner", "Hill", "Scott",
    "Cooper", "Morris", "Ward", "Moore", "King", "Watson", "Baker",
    "Harrison", "Morgan", "Patel", "Young", "Allen", "Mitchell", "James",
    "Anderson", "Phillips", "Lee", "Bell", "Parker", "Davis", "Andersson",
    "Johansson", "Karlsson", "Nilsson", "Jansen", "DeVries", "Bakker",
    "Visser", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer", "Wagner",
    "Becker", "Hoffmann", "Murphy", "Kelly", "OSullivan", "Walsh", "Byrne",
    "Ryan", "OBrien", "Doyle", "McCarthy", "Gallagher", "Kennedy"};
const char *const kTowns[] = {
    "Boston", "Salem", "Springfield", "Hartford", "Albany", "Richmond",
    "Lancaster", "York", "Bristol", "Norwich", "Chester", "Leeds",
    "Manchester", "Dublin", "Cork", "Galway", "Uppsala", "Goteborg",
    "Leiden", "Utrecht", "Hamburg", "Bremen", "Toronto", "Halifax",
    "Quebec", "Sydney", "Hobart", "Auckland", "Dunedin", "Cape Town"};
const char *const kCounties[] = {
    "Suffolk", "Essex", "Middlesex", "Kent", "Norfolk", "Hampshire",
    "Worcester", "Plymouth", "Berkshire", "Franklin", "Lancashire",
    "Yorkshire", "Cheshire", "Devon", "Cornwall", "Wicklow", "Kerry",
    "Clare", "Uppland", "Holland", "Holstein", "Ontario", "Nova Scotia"};
const char *const kCountries[] = {
    "USA", "England", "Ireland", "Sweden", "Netherlands", "Germany",
    "Canada", "Australia", "New Zealand", "South Africa", "Scotland",
    "Wales"};
const char *const kOccupations[] = {
    "Farmer", "Labourer", "Carpenter", "Blacksmith", "Weaver", "Miner",
    "Teacher", "Clerk", "Merchant", "Mariner", "Tailor", "Shoemaker",
    "Servant", "Dressmaker", "Baker", "Miller", "Innkeeper", "Physician"};
const char *const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                               "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
const char *const kWords[] = {
    "the", "family", "records", "show", "that", "he", "she", "was",
    "baptised", "in", "parish", "church", "of", "and", "moved", "to",
    "with", "his", "her", "children", "after", "death", "father", "mother",
    "census", "lists", "household", "as", "living", "at", "farm", "near",
    "emigrated", "year", "source", "register", "entry", "witness", "land",
    "deed", "will", "probate", "estate", "letter", "from", "brother",
    "sister", "married", "widow", "served", "regiment", "returned", "home"};

template <typename T, size_t N>
constexpr uint32_t count(T (&)[N]) { return static_cast<uint32_t>(N); }

template <typename T, size_t N>
const char *pick(Rng &r, T (&a)[N]) { return a[r.below(count(a))]; }

/* A date of a life event.  kind 0: "D MON YYYY", 1: "MON YYYY",
 * 2: "ABT YYYY", 3: "YYYY".  Day and month are kept for the flat file,
 * which always writes the full date. */
struct Date {
    int kind, day, month, year;
};

struct Person {
    uint32_t id;
    bool male;
    std::string given, surname, birth_place, death_place, occupation;
    Date birth{}, death{};
    bool has_death = false;
    uint32_t famc = 0, fams = 0, note = 0; /* 0: none */
};

Date make_date(Rng &r, int year) {
    Date d;
    uint32_t k = r.below(100);
    d.kind = k < 80 ? 0 : k < 90 ? 1 : k < 95 ? 2 : 3;
    d.day = 1 + static_cast<int>(r.below(28));
    d.month = 1 + static_cast<int>(r.below(12));
    d.year = year;
    return d;
}

std::string place(Rng &r) {
    std::string s = pick(r, kTowns);
    s += ", ";
    s += pick(r, kCounties);
    s += ", ";
    s += pick(r, kCountries);
    return s;
}

/* The whole random state of one run: both modes consume the generator in
 * exactly the same way, so the persons come out the same. */
struct Model {
    Rng rng;
    uint32_t next_person = 0, next_family = 0, next_note = 0;

    Person make_person(bool male, const std::string &surname, int born) {
        Person p;
        p.id = ++next_person;
        p.male = male;
        p.given = male ? pick(rng, kMaleNames) : pick(rng, kFemaleNames);
        if (rng.chance(40)) {
            p.given += ' ';
            p.given += male ? pick(rng, kMaleNames) : pick(rng, kFemaleNames);
        }
        p.surname = surname;
        p.birth = make_date(rng, born);
        p.birth_place = place(rng);
        p.has_death = rng.chance(75);
        if (p.has_death) {
            p.death = make_date(rng, born + 1 + static_cast<int>(rng.below(90)));
            p.death_place = place(rng);
        }
        if (rng.chance(30)) p.occupation = pick(rng, kOccupations);
        if (rng.chance(12)) p.note = ++next_note;
        return p;
    }

    /* One family: husband, wife and 0 to 6 children, all new persons.
     * The spouses' FAMC points to an earlier family (when there is one),
     * so every pointer names a record that exists. */
    struct Family {
        uint32_t id;
        std::vector<Person> members; /* husband, wife, then children */
        Date marriage;
        std::string marriage_place;
    };

    Family make_family() {
        Family f;
        f.id = ++next_family;
        int year = 1700 + static_cast<int>(rng.below(280));
        /* One draw per statement: the order in which a call's arguments
         * are evaluated differs between compilers. */
        const char *husband_name = pick(rng, kSurnames);
        f.members.push_back(make_person(true, husband_name, year));
        const char *wife_name = pick(rng, kSurnames);
        int wife_born = year + static_cast<int>(rng.below(8));
        f.members.push_back(make_person(false, wife_name, wife_born));
        for (int s = 0; s < 2; ++s) {
            f.members[static_cast<size_t>(s)].fams = f.id;
            if (f.id > 1 && rng.chance(70))
                f.members[static_cast<size_t>(s)].famc = 1 + rng.below(f.id - 1);
        }
        f.marriage = make_date(rng, year + 20 + static_cast<int>(rng.below(10)));
        f.marriage_place = place(rng);
        uint32_t children = rng.below(7);
        for (uint32_t c = 0; c < children; ++c) {
            bool male = rng.chance(50);
            Person ch = make_person(male, f.members[0].surname,
                                    f.marriage.year + 1 + static_cast<int>(c) * 2);
            ch.famc = f.id;
            f.members.push_back(ch);
        }
        return f;
    }
};

/* Output with counting; CR LF after every line. */
struct Out {
    FILE *fp;
    uint64_t bytes = 0, lines = 0, records = 0;
    void line(const std::string &s) {
        fwrite(s.data(), 1, s.size(), fp);
        fwrite("\r\n", 1, 2, fp);
        bytes += s.size() + 2;
        ++lines;
    }
};

std::string gedcom_date(const Date &d) {
    char buf[32];
    switch (d.kind) {
    case 0: snprintf(buf, sizeof buf, "%d %s %d", d.day, kMonths[d.month - 1], d.year); break;
    case 1: snprintf(buf, sizeof buf, "%s %d", kMonths[d.month - 1], d.year); break;
    case 2: snprintf(buf, sizeof buf, "ABT %d", d.year); break;
    default: snprintf(buf, sizeof buf, "%d", d.year); break;
    }
    return buf;
}

std::string flat_date(const Date &d) {
    char buf[32];
    snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.month, d.day, d.year);
    return buf;
}

std::string note_text(Rng &r) {
    std::string s;
    uint32_t words = 8 + r.below(14);
    for (uint32_t w = 0; w < words; ++w) {
        if (w) s += ' ';
        s += pick(r, kWords);
    }
    return s;
}

void write_person(Out &o, const Person &p) {
    std::string id = std::to_string(p.id);
    o.line("0 @I" + id + "@ INDI");
    o.line("1 NAME " + p.given + " /" + p.surname + "/");
    o.line("2 GIVN " + p.given);
    o.line("2 SURN " + p.surname);
    o.line(std::string("1 SEX ") + (p.male ? "M" : "F"));
    o.line("1 BIRT");
    o.line("2 DATE " + gedcom_date(p.birth));
    o.line("2 PLAC " + p.birth_place);
    if (p.has_death) {
        o.line("1 DEAT");
        o.line("2 DATE " + gedcom_date(p.death));
        o.line("2 PLAC " + p.death_place);
    }
    if (!p.occupation.empty()) o.line("1 OCCU " + p.occupation);
    if (p.famc) o.line("1 FAMC @F" + std::to_string(p.famc) + "@");
    if (p.fams) o.line("1 FAMS @F" + std::to_string(p.fams) + "@");
    if (p.note) o.line("1 NOTE @N" + std::to_string(p.note) + "@");
    ++o.records;
}

void write_note(Out &o, Rng &r, uint32_t id) {
    o.line("0 @N" + std::to_string(id) + "@ NOTE " + note_text(r));
    uint32_t cont = 1 + r.below(5);
    for (uint32_t c = 0; c < cont; ++c) o.line("1 CONT " + note_text(r));
    ++o.records;
}

void write_family(Out &o, const Model::Family &f) {
    o.line("0 @F" + std::to_string(f.id) + "@ FAM");
    o.line("1 HUSB @I" + std::to_string(f.members[0].id) + "@");
    o.line("1 WIFE @I" + std::to_string(f.members[1].id) + "@");
    o.line("1 MARR");
    o.line("2 DATE " + gedcom_date(f.marriage));
    o.line("2 PLAC " + f.marriage_place);
    for (size_t c = 2; c < f.members.size(); ++c)
        o.line("1 CHIL @I" + std::to_string(f.members[c].id) + "@");
    ++o.records;
}

void write_head(Out &o) {
    const char *const head[] = {
        "0 HEAD", "1 SOUR BENCHGEN", "2 VERS 1.0", "2 NAME Benchmark generator",
        "1 DEST ANY", "1 DATE 1 JAN 2024", "1 SUBM @U1@", "1 GEDC",
        "2 VERS 5.5.1", "2 FORM LINEAGE-LINKED", "1 CHAR ASCII"};
    for (const char *l : head) o.line(l);
    ++o.records;
    o.line("0 @U1@ SUBM");
    o.line("1 NAME Benchmark Submitter");
    o.line("1 ADDR 1 Main Street");
    o.line("2 CONT Springfield");
    ++o.records;
}

/* Columns: xref, surname, given names, sex, birth date (MM/DD/YYYY),
 * birth place, death date, death place, FAMC pointer, FAMS pointer.
 * Empty columns stay empty. */
void write_flat_person(Out &o, const Person &p) {
    std::string s = "I" + std::to_string(p.id);
    s += '\t'; s += p.surname;
    s += '\t'; s += p.given;
    s += '\t'; s += p.male ? "M" : "F";
    s += '\t'; s += flat_date(p.birth);
    s += '\t'; s += p.birth_place;
    s += '\t'; if (p.has_death) s += flat_date(p.death);
    s += '\t'; if (p.has_death) s += p.death_place;
    s += '\t'; if (p.famc) s += "@F" + std::to_string(p.famc) + "@";
    s += '\t'; if (p.fams) s += "@F" + std::to_string(p.fams) + "@";
    o.line(s);
    ++o.records;
}

int usage() {
    fprintf(stderr, "usage: gen ged|flat BYTES SEED OUTFILE\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 5) return usage();
    bool ged = strcmp(argv[1], "ged") == 0;
    if (!ged && strcmp(argv[1], "flat") != 0) return usage();
    char *end = nullptr;
    uint64_t target = strtoull(argv[2], &end, 10);
    if (!end || *end) return usage();
    uint64_t seed = strtoull(argv[3], &end, 10);
    if (!end || *end) return usage();
    FILE *fp = fopen(argv[4], "wb");
    if (!fp) {
        perror(argv[4]);
        return 1;
    }
    static char iobuf[1 << 16];
    setvbuf(fp, iobuf, _IOFBF, sizeof iobuf);

    Model m{Rng{seed}};
    Rng text_rng{seed ^ 0x6E6F746573ull};
    Out o{fp};
    uint64_t persons = 0, families = 0;
    const uint64_t trailer = 8; /* "0 TRLR\r\n" */
    if (ged) write_head(o);
    while (o.bytes + (ged ? trailer : 0) < target) {
        Model::Family f = m.make_family();
        ++families;
        for (const Person &p : f.members) {
            if (!ged) {
                write_flat_person(o, p);
                ++persons;
                if (o.bytes >= target) break;
                continue;
            }
            write_person(o, p);
            ++persons;
            /* Note texts come from a generator of their own, so the
             * persons stay the same in both modes. */
            if (p.note) write_note(o, text_rng, p.note);
        }
        if (ged) write_family(o, f);
    }
    if (ged) {
        o.line("0 TRLR");
        ++o.records;
    } else {
        families = 0; /* the flat file holds persons only */
    }
    if (fclose(fp) != 0) {
        perror(argv[4]);
        return 1;
    }
    printf("bytes=%llu records=%llu lines=%llu persons=%llu families=%llu notes=%u\n",
           static_cast<unsigned long long>(o.bytes),
           static_cast<unsigned long long>(o.records),
           static_cast<unsigned long long>(o.lines),
           static_cast<unsigned long long>(persons),
           static_cast<unsigned long long>(families), ged ? m.next_note : 0u);
    return 0;
}
