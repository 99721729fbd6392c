// klm71-cups-refuse: the one filter the printer's CUPS queue names. The
// package cannot render documents in the printer's command set yet, and
// without a filter CUPS would send PostScript to a label printer, which
// prints garbage and wastes labels. So every job is refused with a reason
// people see ("lpstat -l"), and nothing is written to the device.
#include <cups/cups.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  // CUPS runs a filter with: job-id user title copies options [file].
  if (argc < 6 || argc > 7) {
    std::fprintf(stderr, "usage: %s job-id user title copies options [file]\n"
                         "CUPS runs this filter for each job of a queue made by \"klm71 cups add\".\n",
                 argc > 0 ? argv[0] : "klm71-cups-refuse");
    return 1;
  }
  std::string paper;
  cups_option_t* options = nullptr;
  const int count = cupsParseOptions(argv[5], 0, &options);
  if (const char* size = cupsGetOption("PageSize", count, options)) paper = size;
  else if (const char* media = cupsGetOption("media", count, options)) paper = media;
  cupsFreeOptions(count, options);

  // One line: CUPS keeps an ERROR line as the job's state message.
  std::string message =
      "Refused: this LM-7100 queue gives applications the printer's papers and options, but the klm71 package "
      "cannot print to it yet (no renderer for the printer's commands). Nothing was sent to the printer.";
  if (!paper.empty()) message += " The job asked for paper " + paper + ".";
  std::fprintf(stderr, "ERROR: %s\n", message.c_str());
  return 1;
}
