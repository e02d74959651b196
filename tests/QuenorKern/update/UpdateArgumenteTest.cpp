/*
 * Checks which paths, checksums and versions UpdateArgumente accepts, and what it strips from a
 * version that may still carry other signs.
 */
#include "QuenorKern/update/UpdateArgumente.h"

#include <gtest/gtest.h>

#include <vector>

namespace pontivo {
namespace {

TEST(UpdateArgumente, PfadePruefsummenVersionen) {
  struct P {
    const char* pfad;
    bool ok;
  };
  // Paths must be absolute, without a .. part and without control or invisible characters. Quotes,
  // spaces and shell signs are accepted. When adding a row, mind that a hex escape swallows each
  // hex digit that follows: \x7fy works because y is none, while \x7fa would be read as one longer
  // escape.
  for (const P& p : std::vector<P>{{"/home/a b/.cache/Odoo-Pontivo-2.4.1.deb", true},
                                   {"/a/B_c-d.e", true},
                                   {"relativ/x.deb", false},
                                   {"", false},
                                   {"/a/../etc/x", false},
                                   {"/a/x\ny", false},
                                   // Whatever a Debian user name may hold: a domain user's home,
                                   // quotes and signs (no shell ever sees the path).
                                   {"/home/anna.berg@firma.example/.cache/Odoo-Pontivo-2.4.1.deb", true},
                                   {"/home/o'brien/x.deb", true},
                                   {"/home/pc01$/x.deb", true},
                                   {"/a/$(id);`x`&|<>*?~#%+=,:!\"[]{}^", true},
                                   {"/a/x\x7fy", false},
                                   // Letters, marks and digits of any script.
                                   {"/home/j\xc3\xbcrgen/.cache/Odoo-Pontivo-2.4.1.deb", true},
                                   {"/home/\xd0\xbe\xd0\xbb\xd1\x8f/x.deb", true},
                                   {"/home/\xe7\x94\xb0\xe4\xb8\xad/x.deb", true},
                                   {"/home/ju\xcc\x88rgen/x.deb", true},
                                   {"/home/\xd9\xa3/x.deb", true},
                                   // Broken UTF-8, a direction override, a no-break space, a tab.
                                   {"/a/\xc3", false},
                                   {"/a/\xe2\x80\xae.deb", false},
                                   {"/a/\xc2\xa0x", false},
                                   {"/a/x\ty", false},
                                   {"/a/x\xc2\x85y", false},
                                   {"/a/x\xe2\x80\xa8y", false},
                                   {"/a/x\xe2\x80\x8by", false},
                                   {"/a/x\xef\xbf\xbe", false}}) {
    // Prints the path of a failing row, as the rows have no names.
    SCOPED_TRACE(p.pfad);
    EXPECT_EQ(UpdateArgumente::pfadSicher(p.pfad), p.ok);
  }
  EXPECT_TRUE(UpdateArgumente::pruefsummeSicher(std::string(64, 'f')));
  // Only lower case passes here; UpdateDienst::lesen turns upper-case sums into lower case when it
  // reads an offer.
  EXPECT_FALSE(UpdateArgumente::pruefsummeSicher(std::string(64, 'F')));
  // The length must be exactly 64, so one valid digit too many is refused.
  EXPECT_FALSE(UpdateArgumente::pruefsummeSicher(std::string(65, 'a')));
  EXPECT_TRUE(UpdateArgumente::versionSicher("2.4.1"));
  EXPECT_FALSE(UpdateArgumente::versionSicher(""));
  // A single letter at the end is enough for a refusal; nothing is cut off to make the version
  // fit.
  EXPECT_FALSE(UpdateArgumente::versionSicher("2.4.1a"));
  // Filtering, unlike the check, drops the plus and the minus and keeps the digits and dots in
  // their order.
  EXPECT_EQ(UpdateArgumente::versionGefiltert("+2.-4.1"), "2.4.1");
}

}  // namespace
}  // namespace pontivo
