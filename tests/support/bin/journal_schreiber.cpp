// Appends job journal lines in an endless loop until it is killed. After each line whose write
// returned success it appends the line's number to the acknowledgement file, so the killer knows
// which lines must have survived.
//   journal_schreiber <journal file> <acknowledgement file> <first number>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "QuenorKern/jobs/AuftragsJournal.h"
#include "fakes/FakeUhr.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const int quittung = ::open(argv[2], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (quittung < 0) return 2;
  pontivo::AuftragsJournal journal(argv[1], std::make_shared<pontivo::test::FakeUhr>(1'700'000'000));
  // A long order number makes each line several hundred bytes, so a kill can land inside one.
  const std::string anr(200, 'N');
  for (long long n = std::atoll(argv[3]);; ++n) {
    std::string job = "J-";
    job += std::to_string(n);
    if (!journal.schreiben(job, 1, pontivo::AuftragsJournal::Zustand::uebergeben, job, anr)) return 3;
    std::string zeile = std::to_string(n);
    zeile += '\n';
    if (::write(quittung, zeile.data(), zeile.size()) != static_cast<ssize_t>(zeile.size())) return 4;
  }
}
