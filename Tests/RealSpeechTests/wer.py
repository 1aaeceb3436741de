# Word error rate of a transcript against its script, both normalised alike:
#   1. lower case;
#   2. numbers in digits as words of the language (num2words), digit groups "5.000"/"5,000" as one number,
#      "%" as the word for per cent;
#   3. apostrophes dropped ("don't" -> "dont"), every other character that is no letter or digit a space;
#   4. split at white space.
# WER = (substitutions + deletions + insertions) / words of the script, by edit distance.
# Arguments: language (de, en), script file, transcript file. Prints the rate and the two word lists.
import json
import re
import sys

from num2words import num2words


def normalise(text, language):
    text = text.lower()
    text = re.sub(r"(?<=\d)[.,](?=\d{3}\b)", "", text)
    text = text.replace("%", " prozent " if language == "de" else " percent ")
    text = re.sub(r"\d+", lambda m: " " + num2words(int(m.group()), lang=language) + " ", text)
    text = re.sub(r"['’]", "", text)
    text = re.sub(r"[\W_]+", " ", text)
    return text.split()


def distance(reference, heard):
    row = list(range(len(heard) + 1))
    for i, r in enumerate(reference, 1):
        diagonal, row[0] = row[0], i
        for j, h in enumerate(heard, 1):
            diagonal, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, diagonal + (r != h))
    return row[-1]


if __name__ == "__main__":
    language, script, transcript = sys.argv[1:4]
    reference = normalise(open(script, encoding="utf-8").read(), language)
    heard = normalise(open(transcript, encoding="utf-8").read(), language)
    print(json.dumps({"wer": distance(reference, heard) / len(reference), "reference": len(reference),
                      "heard": " ".join(heard)}, ensure_ascii=False))
