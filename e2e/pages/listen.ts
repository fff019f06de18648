// Opens a channel the native side keeps, then tells the test it is ready.
import { Channel, invoke } from "../../web/transport/index";

const channel = new Channel(() => {});
invoke("keep_channel", { channel }).catch(() => {});
