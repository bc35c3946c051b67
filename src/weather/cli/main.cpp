// tavoro-metar: decodes observations, one per line, with the client's own decoder over one
// carried record, and prints the first decoded record whole and then, for each later line,
// what that observation changed in it, as one JSON line each.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "core/IniFile.h"
#include "core/Settings.h"
#include "core/Text.h"
#include "weather/MetarDecoder.h"
#include "weather/ReportJson.h"
#include "weather/WeatherReport.h"

namespace {

using namespace tavoro;

// The record carried from line to line, as the client carries it, and the record as the
// line before left it.
struct Decoding {
    WeatherReport report;
    WeatherReport before;
    bool first = true;
};

// Decodes every line of `in` over the carried record, as the client decodes one
// observation after the other. The first line of the run prints the whole record; each
// later one prints only what it changed: printing the whole record every time would repeat
// what an earlier line left (after "NIL", say) once per line, without bound.
void DecodeLines(std::istream& in, const CodeTables& tables, Decoding& decoding) {
    std::string line;
    for (bool first_line = true; std::getline(in, line); first_line = false) {
        // A byte-order mark opens a file saved as UTF-8 by some editors; it is no part of
        // the first station.
        if (first_line && line.starts_with("\xEF\xBB\xBF")) {
            line.erase(0, 3);
        }
        // A file written on Windows: the CR ends the line, it is no part of the observation.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        DecodeMetar(line, tables, decoding.report);
        const std::string json = decoding.first
                                     ? WeatherReportJson(decoding.report)
                                     : WeatherReportChangesJson(decoding.before, decoding.report);
        decoding.first = false;
        decoding.before = decoding.report;
        std::fwrite(json.data(), 1, json.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("tavoro-metar");

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Decodes weather observations as the Tavoro client does, one observation a line\n"
        "(standard input when no file is given), and prints one JSON object a line. The\n"
        "record is carried from one line to the next, as in the client: fields an\n"
        "observation does not reach keep the values of an earlier one. The first line\n"
        "prints every field of the record; each later line only the fields its observation\n"
        "changed (a list whole, the surface wind with its changed members), so a field a\n"
        "line does not name still holds what the lines before gave it. A byte-order mark\n"
        "at the start of a file is skipped. Codes become words through the code tables of\n"
        "--config; without it no code has a word and those fields stay empty.");
    parser.addHelpOption();
    QCommandLineOption config_option("config", "Read the code tables from FILE, a corvanta.ini.",
                                     "FILE");
    parser.addOption(config_option);
    parser.addPositionalArgument("FILE", "Observations, one a line.", "[FILE...]");
    parser.process(app);

    CodeTables tables;
    if (parser.isSet(config_option)) {
        const std::filesystem::path path = Utf8Path(parser.value(config_option).toStdString());
        IniFile ini(path);
        if (!std::filesystem::is_regular_file(path) || ini.Unreadable()) {
            std::fprintf(stderr, "error: cannot read the configuration file %s\n",
                         PathText(path).c_str());
            return 2;
        }
        Settings settings;
        // The client's own start-up read, so the tables are those the client would have.
        if (const LoadResult loaded = LoadSettings(ini, settings, tables);
            loaded.conversion_error) {
            std::fprintf(stderr,
                         "warning: %s: [envoi] avion is not a whole number (%s); the client "
                         "stops reading there too, so no code has a word\n",
                         PathText(path).c_str(), loaded.conversion_error->c_str());
        }
    }

    Decoding decoding;
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty()) {
        DecodeLines(std::cin, tables, decoding);
        return 0;
    }
    int status = 0;
    for (const QString& file : files) {
        std::ifstream in(Utf8Path(file.toStdString()), std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "error: cannot read %s\n", qPrintable(file));
            status = 1;
            continue;
        }
        DecodeLines(in, tables, decoding);
    }
    return status;
}
