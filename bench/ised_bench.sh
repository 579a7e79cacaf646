#!/usr/bin/env bash
# Times kavbuild --ised on a synthetic list of Canadian amateur certificates
# as it is published: amateur_delim.txt (UTF-8, CR LF, the published header
# and 18 fields separated by ;) packed with readme files as
# amateur_delim.zip. kavbuild reading the archive and writing the database
# is set against the time just to inflate the list (unzip -p); its peak
# memory comes from /usr/bin/time -v.
# Usage: bash bench/ised_bench.sh [CERTIFICATES] [BUILD_DIR]
# Needs: zip unzip hyperfine time python3.
set -euo pipefail
cd "$(dirname "$0")/.."
certificates=${1:-100000}
build=$(realpath "${2:-build}")
for tool in zip unzip hyperfine /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "ised_bench: $tool is needed" >&2; exit 1; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

# Invented holders: a fifth with French names and accents, 3.5% clubs (half
# of them with an address of their own), postal codes written in the three
# forms the list has, every mix of qualifications.
python3 - "$certificates" <<'EOF'
import random, sys
random.seed(23)
count = int(sys.argv[1])
first = ["John", "Mary", "Robert", "Linda", "David", "Susan", "Hélène", "François", "Jérôme",
         "Geneviève", "André", "Chloé", "Noël", "Zoë", "Raymond", "Karen", "Pierre", "Marie"]
last = ["Smith", "Brown", "Tremblay", "Gagnon", "Roy", "Côté", "Bélanger", "Lévesque",
        "Martin", "Wilson", "MacDonald", "Taylor", "Bouchard", "Gauthier", "Morin", "Lee"]
places = [("ON", "K", "Ottawa"), ("ON", "M", "Toronto"), ("QC", "H", "Montréal"),
          ("QC", "G", "Québec"), ("BC", "V", "Vancouver"), ("AB", "T", "Calgary"),
          ("MB", "R", "Winnipeg"), ("NS", "B", "Halifax"), ("NL", "A", "St. John's"),
          ("SK", "S", "Regina"), ("NB", "E", "Moncton"), ("PE", "C", "Charlottetown"),
          ("YT", "Y", "Whitehorse")]
prefixes = {"ON": "VE3", "QC": "VE2", "BC": "VE7", "AB": "VE6", "MB": "VE4", "NS": "VE1",
            "NL": "VO1", "SK": "VE5", "NB": "VE9", "PE": "VY2", "YT": "VY1"}
letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
digits = "0123456789"
def postal(letter):
    code = letter + random.choice(digits) + random.choice(letters) + random.choice(digits) + \
           random.choice(letters) + random.choice(digits)
    form = random.random()
    if form < 0.6:
        return code[:3] + " " + code[3:]
    return code if form < 0.9 else code.lower()
with open("amateur_delim.txt", "w", encoding="utf-8", newline="") as out:
    out.write("callsign;first_name;surname;address_line;city;prov_cd;postal_code;qual_a;qual_b;"
              "qual_c;qual_d;qual_e;club_name;club_name_2;club_address;club_city;club_prov_cd;"
              "club_postal_code\r\n")
    seen = set()
    written = 0
    while written < count:
        province, letter, city = random.choice(places)
        suffix = "".join(random.choice(letters) for _ in range(random.choice((2, 3, 3))))
        call = random.choice((prefixes[province], "VA" + prefixes[province][2])) + suffix
        if call in seen:
            continue
        seen.add(call)
        written += 1
        street = f"{random.randint(1, 9999)} {random.choice(('Rue', 'Main St', 'Avenue', 'Boul.'))} " \
                 f"{random.choice(last)}"
        q = ["A", "", "", "", ""]
        if random.random() < 0.3: q[1] = "B"
        if random.random() < 0.15: q[1:3] = ["B", "C"]
        if random.random() < 0.4: q[3] = "D"
        if random.random() < 0.3: q[4] = "E"
        club = ["", "", "", "", "", ""]
        if random.random() < 0.035:
            club[0] = f"{city} Amateur Radio"
            club[1] = random.choice(("Club", "Club Inc.", "Society", ""))
            if random.random() < 0.5:
                club[2:] = [f"{random.randint(1, 999)} Club Rd", city, province, postal(letter)]
        fields = [call, random.choice(first), random.choice(last), street, city, province,
                  postal(letter)] + q + club
        out.write(";".join(fields) + "\r\n")
EOF
printf 'Terms of use of the list\r\n' > readme_amat_delim.txt
printf "Conditions d'utilisation de la liste\r\n" > lisezmoi_amat_delim.txt
zip -q amateur_delim.zip amateur_delim.txt readme_amat_delim.txt lisezmoi_amat_delim.txt
ls -l amateur_delim.zip amateur_delim.txt

kavbuild="$build/kavbuild --ised amateur_delim.zip -o out"
fresh="rm -rf out out.kavbuild-*"
hyperfine --warmup 2 --runs 10 --export-json ised.json \
  --prepare "$fresh" --command-name kavbuild "$kavbuild" \
  --prepare true --command-name unzip "unzip -p amateur_delim.zip amateur_delim.txt > /dev/null"

eval "$fresh"
/usr/bin/time -v $kavbuild 2> time.txt || { cat time.txt; exit 1; }
grep -v -E '^\s' time.txt
grep -E 'Elapsed|Maximum resident' time.txt

python3 - <<'EOF'
import json
medians = {r["command"]: r["median"] for r in json.load(open("ised.json"))["results"]}
peak = 0
for line in open("time.txt"):
    if "Maximum resident" in line:
        peak = int(line.split(":")[1]) / 1024
k, u = medians["kavbuild"], medians["unzip"]
print(f"kavbuild --ised of the archive: {k * 1000:.0f} ms median, peak {peak:.0f} MiB")
print(f"unzip -p of the list:          {u * 1000:.0f} ms  ratio {k / u:.2f} (goal <= 2.0)")
EOF
