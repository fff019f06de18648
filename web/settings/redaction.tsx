// The redaction section: a switch per kind of the blur-switch table, in its
// order, and data masking.

import { type ComponentChildren } from "preact";

import { setDataMasking, setKindBlurred } from "../commands/recorder";
import { Section, icons } from "../kit";
import { capitalizeFirstLetter } from "../words/lookup";
import { page_word } from "../words";
import blurSwitches from "../../contracts/blur-switches.json";
import { type Groups } from "./groups";
import { SwitchRow } from "./rows";

export interface BlurRow {
  kind: string;
  label: string;
}

// The kinds a switch may stand for; the rest are always blurred.
const SWITCHABLE = new Set(["email", "phone", "card", "iban", "address"]);
const MAX_SWITCHES = 16;

// The rows as the native side builds its switch list from the same table:
// in order, kinds without a switch and repeats left out, at most sixteen.
export function blurRows(table: { switches?: readonly { kind?: unknown; label?: unknown }[] }): BlurRow[] {
  const rows: BlurRow[] = [];
  for (const row of table.switches ?? []) {
    if (rows.length === MAX_SWITCHES) break;
    const kind = typeof row.kind === "string" ? row.kind : "";
    if (!SWITCHABLE.has(kind) || rows.some((r) => r.kind === kind)) continue;
    rows.push({ kind, label: typeof row.label === "string" ? row.label : kind });
  }
  return rows;
}

const ROWS = blurRows(blurSwitches);

const ICONS: Record<string, () => ComponentChildren> = {
  email: () => <icons.mail />,
  phone: () => <icons.phone />,
  card: () => <icons.creditCard />,
  iban: () => <icons.landmark />,
  address: () => <icons.mapPin />,
};

// The row's word, else the table's own label.
function rowWord(row: BlurRow): string {
  const key = "settings.blur" + capitalizeFirstLetter(row.kind);
  const word = page_word(key);
  return word === key ? row.label : word;
}

export function RedactionSection({ groups, rows = ROWS }: { groups: Groups; rows?: readonly BlurRow[] }) {
  const s = groups.state;
  const unblurred = Array.isArray(s.blur.value) ? (s.blur.value as string[]) : [];
  return (
    <>
      {s.blur.shown && (
        <Section
          title={page_word("settings.blurTitle")}
          after={
            <p class="qm-settings__lines">
              <span>{page_word("settings.blurAlways")}</span> <span>{page_word("settings.blurNextRecording")}</span>
            </p>
          }
        >
          {rows.map((row) => (
            <SwitchRow
              key={row.kind}
              icon={ICONS[row.kind]?.()}
              label={rowWord(row)}
              on={!unblurred.includes(row.kind)}
              write={(blurred) => setKindBlurred(row.kind, blurred)}
              onAnswer={(answer) => groups.set("blur", answer)}
            />
          ))}
        </Section>
      )}
      {s.dataMasking.shown && (
        <Section title={page_word("settings.dataMasking")}>
          <SwitchRow
            icon={<icons.sparkles />}
            label={page_word("settings.dataMasking")}
            hint={page_word("settings.dataMaskingHint")}
            on={s.dataMasking.value === true}
            write={setDataMasking}
            onAnswer={(answer) => groups.set("dataMasking", answer)}
          />
        </Section>
      )}
    </>
  );
}
