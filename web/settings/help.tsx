// The help section: the support address, which opens a support e-mail, and
// the line that describes the app and the system, each with a copy button.

import { useState } from "preact/hooks";

import { useAlive } from "../bridge/component";
import { emailSupport } from "../commands/recorder";
import { CopyButton, Section, icons } from "../kit";
import { page_word } from "../words";
import { type Groups } from "./groups";
import { Row } from "./rows";

interface HelpView {
  supportEmail?: unknown;
  details?: unknown;
}

export function HelpSection({ groups }: { groups: Groups }) {
  const view = (groups.state.help.value ?? {}) as HelpView;
  const address = typeof view.supportEmail === "string" ? view.supportEmail : "";
  const details = typeof view.details === "string" ? view.details : "";
  const [notOpened, setNotOpened] = useState(false);
  const alive = useAlive();
  const write = () => {
    setNotOpened(false);
    emailSupport(null).then(
      (opened) => alive.current && setNotOpened(opened !== true),
      () => alive.current && setNotOpened(true),
    );
  };
  if (!groups.state.help.shown) return null;
  return (
    <Section title={page_word("settings.sectionHelp")}>
      <Row
        icon={<icons.mail />}
        label={page_word("settings.support")}
        lines={
          <span class="qm-setting__sub">
            <button type="button" class="qm-settings__link" onClick={write}>
              {address}
            </button>
          </span>
        }
        problem={notOpened ? page_word("settings.mailNotOpened") : null}
      >
        <CopyButton text={address} label={page_word("settings.copyAddress")} />
      </Row>
      <Row icon={<icons.info />} label={page_word("settings.details")} lines={<span class="qm-setting__sub qm-settings__details">{details}</span>}>
        <CopyButton text={details} label={page_word("settings.copyDetails")} />
      </Row>
    </Section>
  );
}
