// Number formats and the error messages of failed commands.
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { fmtBytes, fmtSymbols, mapErr } from "../../../ui/frame.js";
import { applyLang } from "../../../ui/i18n.js";
import { makeWindow } from "../support/page.js";

const { doc } = makeWindow();

describe("fmtBytes", () => {
  for (const [bytes, text] of [
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "2 KB"],
    [1048575, "1024 KB"],
    [1048576, "1.0 MB"],
    [5 * 1048576 + 524288, "5.5 MB"],
    [1073741824, "1.0 GB"],
    [3.25 * 1073741824, "3.3 GB"],
  ]) {
    it(`${bytes} -> ${text}`, () => assert.equal(fmtBytes(bytes), text));
  }
});

describe("fmtSymbols", () => {
  for (const [n, text] of [
    [0, "0"],
    [99, "99"],
    [100, "0.1K"],
    [999, "1K"],
    [8899, "9K"],
    [100300, "100K"],
    [999999, "1000K"],
    [1000000, "1M"],
    [1250000, "1.3M"],
    [2000000000, "2B"],
    ["4200", "4K"],
    ["not a number", "0"],
    [undefined, "0"],
    [null, "0"],
  ]) {
    it(`${String(n)} -> ${text}`, () => assert.equal(fmtSymbols(n), text));
  }
});

describe("mapErr", () => {
  const cases = [
    ["bad_credentials", "Неверный email или пароль", "Wrong email or password"],
    ["email_exists", "Такой email уже зарегистрирован", "This email is already registered"],
    ["not_confirmed", "Email не подтверждён. Откройте письмо и перейдите по ссылке подтверждения (проверьте папку «Спам»).", "Email not confirmed. Open the confirmation email and follow the link (check the spam folder)."],
    ["mail_unavailable", "Сервер не смог отправить письмо — попробуйте позже или обратитесь к администратору.", "The server could not send the email — try again later or contact the administrator."],
    ["rate_limited", "Слишком много писем на этот аккаунт. Подождите около часа и попробуйте снова.", "Too many emails for this account. Wait about an hour and try again."],
    ["weak_password", "Пароль слишком короткий (минимум 6 символов)", "Password is too short (minimum 6 characters)"],
    ["too_large", "Файл слишком большой", "File is too large"],
    ["bad_ext", "Неподдерживаемый формат файла", "Unsupported file format"],
    ["unsupported_format: .xyz", "Формат не поддерживается", "Format is not supported"],
    ["doc_legacy_unsupported", "Старый формат .doc: установите antiword/catdoc или сохраните файл как .docx", "Legacy .doc: install antiword/catdoc or save the file as .docx"],
    ["tts_limit", "Достигнут дневной лимит озвучки", "Daily TTS limit reached"],
    ["not_logged_in", "Требуется вход в аккаунт", "Sign-in required"],
    ["file_not_found", "Файл не найден или недоступен", "File not found or inaccessible"],
    ["download_incomplete", "Файл получен не полностью — попробуйте ещё раз", "The file arrived incomplete — try again"],
    ["service_not_yours", "По адресу сервера на этом компьютере отвечает программа другого пользователя: ничего не отправлено", "Another user's program listens at the server address on this computer: nothing was sent"],
    ["proxy_not_yours", "По адресу прокси, который задан в окружении, на этом компьютере отвечает программа другого пользователя: запрос по http прошёл бы через неё открытым, ничего не отправлено (используйте https)", "Another user's program listens at the proxy address the environment names on this computer: a plain http request would pass through it readable, nothing was sent (use https)"],
    ["path_not_chosen", "Выберите файл в окне выбора или перетащите его в окно программы", "Choose the file in the dialog or drop it on the window"],
    ["unauthorized", "Сессия истекла — войдите заново", "Session expired — sign in again"],
    ["error sending request", "Ошибка сети или сервер недоступен", "Network error or server unreachable"],
    ["operation timed out", "Ошибка сети или сервер недоступен", "Network error or server unreachable"],
    ["http_503", "Ошибка сети или сервер недоступен", "Network error or server unreachable"],
    ["config_missing", "Ошибка сети или сервер недоступен", "Network error or server unreachable"],
    // The first rule in order wins when a text holds two codes.
    ["email_exists after bad_credentials", "Неверный email или пароль", "Wrong email or password"],
    ["http_404", "Ошибка: http_404", "Error: http_404"],
    ["no_token", "Сервис не смог выполнить запрос — попробуйте позже", "The service could not handle the request — try again later"],
    ["disk full", "Ошибка: disk full", "Error: disk full"],
    [null, "Ошибка: unknown", "Error: unknown"],
    [undefined, "Ошибка: unknown", "Error: unknown"],
    ["", "Ошибка: unknown", "Error: unknown"],
  ];
  for (const [error, ru, en] of cases) {
    it(`${JSON.stringify(error)} in both languages`, () => {
      applyLang(doc, { lang: "ru" });
      assert.equal(mapErr(error), ru);
      applyLang(doc, { lang: "en" });
      assert.equal(mapErr(error), en);
    });
  }
});
